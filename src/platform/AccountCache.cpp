/*
 * Keeps one JSON file per kind and account in a single folder and hands back its content only when
 * the file names that account. The path is computed from kind, project and user id; project, user
 * id and a format number are also stored beside the content, and lookups check them after parsing.
 * Missing, damaged and foreign files look alike to the caller: they yield nothing. The folder is
 * the only state, so lookups read the disk anew.
 */
#include "AccountCache.h"

#include "KeyValueStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <sys/stat.h>

namespace larkboard {

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kProjectKey = QStringLiteral("project");
const QString kUserKey = QStringLiteral("user");
const QString kContentKey = QStringLiteral("content");
// Far above anything written here: a larger file is not ours.
constexpr qint64 kMaxFileBytes = 1 << 20;

} // namespace

AccountCache::AccountCache(QString folder)
    : m_folder(std::move(folder))
{
}

QString AccountCache::defaultFolder(const QProcessEnvironment &env)
{
    QString base = env.value(QStringLiteral("XDG_CACHE_HOME"));
    // A relative XDG_CACHE_HOME is not a usable base: ignore it, as other desktop programs do.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = env.value(QStringLiteral("HOME")) + QStringLiteral("/.cache");
    return base + QStringLiteral("/larkboard");
}

QString AccountCache::filePath(const QString &kind, const Account &account) const
{
    // The newline keeps pairs such as "ab" + "c" and "a" + "bc" apart. Hashing gives a part of
    // fixed length that fits in a file name whatever the user id contains; 32 hex digits are 128
    // bits of the digest.
    const QByteArray digest
        = QCryptographicHash::hash((account.project + u'\n' + account.userId).toUtf8(), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    return m_folder + u'/' + kind + u'-' + QString::fromLatin1(digest) + QStringLiteral(".json");
}

namespace {

/// The whole file, when it is one of ours in `format`.
std::optional<QJsonObject> readFile(const QString &path, int format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes));
    if (!document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    // A missing or non-numeric format becomes -1, which matches no format from 0 up. The type
    // checks let the callers use toString() and toObject() without testing again.
    if (object.value(kFormatKey).toInt(-1) != format || !object.value(kProjectKey).isString()
        || !object.value(kUserKey).isString() || !object.value(kContentKey).isObject())
        return std::nullopt;
    return object;
}

QStringList filesOfKind(const QString &folder, const QString &kind)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({kind + QStringLiteral("-*.json")}, QDir::Files | QDir::Hidden))
        paths.append(dir.filePath(name));
    return paths;
}

} // namespace

std::optional<QJsonObject> AccountCache::read(const QString &kind, const Account &account, int format) const
{
    // The name alone is not proof: a file copied or renamed to this path still has to name the
    // same project and user.
    const auto object = readFile(filePath(kind, account), format);
    if (!object || object->value(kProjectKey).toString() != account.project
        || object->value(kUserKey).toString() != account.userId)
        return std::nullopt;
    return object->value(kContentKey).toObject();
}

std::optional<std::pair<AccountCache::Account, QJsonObject>> AccountCache::find(
    const QString &kind, const QString &project, int format,
    const std::function<bool(const QJsonObject &)> &matches) const
{
    // Files come sorted by name, that is by digest, so which of several matching accounts is found
    // first says nothing about their age.
    for (const QString &path : filesOfKind(m_folder, kind)) {
        const auto object = readFile(path, format);
        if (!object || object->value(kProjectKey).toString() != project)
            continue;
        const Account account{project, object->value(kUserKey).toString()};
        // A file under another account's name is not that account's.
        if (filePath(kind, account) != path)
            continue;
        const QJsonObject content = object->value(kContentKey).toObject();
        if (matches(content))
            return std::pair{account, content};
    }
    return std::nullopt;
}

void AccountCache::removeAll(const QString &kind, const std::optional<Account> &keep) const
{
    // Without keep this path is null and equals no listed file, so all of them go. Files are
    // chosen by name and not opened, so damaged ones and those of other formats are deleted too.
    const QString kept = keep ? filePath(kind, *keep) : QString();
    for (const QString &path : filesOfKind(m_folder, kind)) {
        if (path != kept)
            QFile::remove(path);
    }
}

std::optional<QString> AccountCache::write(const QString &kind, const Account &account, int format,
                                           const QJsonObject &content) const
{
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("cannot create the folder \"%1\"").arg(m_folder);
    // The folder may hold what accounts were told: its owner's only.
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    // readFile requires these four keys with these types; change both together, or written files
    // count as absent.
    const QJsonObject object{
        {kFormatKey, format},
        {kProjectKey, account.project},
        {kUserKey, account.userId},
        {kContentKey, content},
    };
    return writeFileAtomically(filePath(kind, account), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void AccountCache::remove(const QString &kind, const Account &account) const
{
    QFile::remove(filePath(kind, account));
}

} // namespace larkboard
