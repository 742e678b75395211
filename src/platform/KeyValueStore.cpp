/*
 * Keeps a JSON object in memory and lets a thread of its own save it, so reads and changes do not
 * wait for the disk. Each change serialises the whole object into m_pending; writerLoop takes it
 * from there and replaces the file through a temporary one. m_mutex guards m_pending, m_writing
 * and m_stopping, and m_changed announces their changes. m_object has no lock: the writer never
 * touches it, and the methods that do belong on one thread. open() replaces m_object, so it comes
 * before the first read or write.
 */
#include "KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkboard {
namespace {

// The file holds whom the user signs in as: readable by its owner only.
constexpr mode_t kPrivateMode = 0600;

// errno must still be that of the failed call, so nothing that could change it may run in between.
QString systemError(const char *what, const QString &path)
{
    return QStringLiteral("%1 \"%2\": %3")
        .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // signal before the first byte (EINTR) is no failure.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // A name of its own for every write, made with O_EXCL and O_NOFOLLOW: a link or file planted at
    // a name we would choose is never opened (nothing written through it, nothing truncated), and
    // two writers at once never share a temporary file. mkostemp creates it 0600.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return systemError("cannot create a temporary file beside", path);
    // The message is built first, as close() and unlink() may overwrite errno.
    const auto fail = [fd, &temporary](const char *what) {
        QString error = systemError(what, QFile::decodeName(temporary));
        ::close(fd);
        ::unlink(temporary.constData());
        return error;
    };
    // The replacement gets the file's present mode where that is stricter, never a looser one.
    struct stat present
    {
    };
    // The mask can only take bits away: a file at 0644 is replaced by one at 0600, and one at 0400
    // stays 0400. When there is no file yet, the mode given by mkostemp stays.
    if (::stat(target.constData(), &present) == 0 && ::fchmod(fd, present.st_mode & kPrivateMode) != 0)
        return fail("cannot set the mode of");
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail("cannot write");
    // fail() is not used here because it would close the descriptor a second time, and by then the
    // number may belong to another file.
    if (::close(fd) != 0) {
        const QString error = systemError("cannot write", QFile::decodeName(temporary));
        ::unlink(temporary.constData());
        return error;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const QString error = systemError("cannot replace", path);
        ::unlink(temporary.constData());
        return error;
    }
    // The rename itself must survive a power loss too.
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

KeyValueStore::KeyValueStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    m_writer = std::thread([this] { writerLoop(); });
}

// An object still pending is written first: writerLoop looks at m_pending before it returns, and
// join() waits for that.
KeyValueStore::~KeyValueStore()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

QString KeyValueStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/larkboard.json");
}

std::optional<QString> KeyValueStore::open()
{
    // Cleared first, so after any error the store is empty and holds nothing from an earlier load.
    m_object = {};
    QFile file(m_filePath);
    if (!file.exists()) {
        if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
            return QStringLiteral("cannot create the folder of the store file \"%1\"").arg(m_filePath);
        if (auto error = writeFileAtomically(m_filePath, QByteArrayLiteral("{}")))
            return error;
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the store file \"%1\": %2").arg(m_filePath, file.errorString());
    const QByteArray content = file.readAll().trimmed();
    if (content.isEmpty())
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("the store file \"%1\" is not valid JSON (%2 at offset %3)")
            .arg(m_filePath, parseError.errorString())
            .arg(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("the store file \"%1\" does not hold a JSON object").arg(m_filePath);
    m_object = document.object();
    return std::nullopt;
}

QJsonValue KeyValueStore::read(const QString &key) const
{
    return m_object.value(key);
}

bool KeyValueStore::contains(const QString &key) const
{
    return m_object.contains(key);
}

void KeyValueStore::write(const QString &key, const QJsonValue &value)
{
    m_object.insert(key, value);
    scheduleWrite();
}

void KeyValueStore::remove(const QString &key)
{
    m_object.remove(key);
    scheduleWrite();
}

void KeyValueStore::waitForWrites()
{
    std::unique_lock lock(m_mutex);
    // Both conditions are needed: while the file is being written, m_pending is already empty.
    m_changed.wait(lock, [this] { return !m_pending && !m_writing; });
}

void KeyValueStore::scheduleWrite()
{
    {
        const std::lock_guard lock(m_mutex);
        // A newer object replaces one not yet written: only the latest needs to reach the disk.
        m_pending = QJsonDocument(m_object).toJson(QJsonDocument::Compact);
    }
    m_changed.notify_all();
}

void KeyValueStore::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return; // stopping with nothing left to write
        const QByteArray bytes = std::move(*m_pending);
        // A moved-from optional still counts as filled; without reset() the loop would go round
        // again at once.
        m_pending.reset();
        m_writing = true;
        // Unlocked during the slow part, so a change made meanwhile can leave its object in
        // m_pending for the next round.
        lock.unlock();
        const std::optional<QString> error = writeFileAtomically(m_filePath, bytes);
        lock.lock();
        m_writing = false;
        // Queued, so writeFailed is emitted in the store's thread and not in the writer's. The
        // failed bytes are not tried again; the next change brings the complete object.
        if (error)
            QMetaObject::invokeMethod(
                this, [this, message = *error] { emit writeFailed(message); }, Qt::QueuedConnection);
        m_changed.notify_all();
    }
}

} // namespace larkboard
