#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace larkboard {

/// The program's one key-value store: a JSON object held in memory and mirrored to one file.
/// Every change is rewritten to the file in the background, atomically (temporary file, flush,
/// rename), by a single writer, so writes never overlap and the last one holds the latest object.
class KeyValueStore : public QObject
{
    Q_OBJECT
public:
    explicit KeyValueStore(QString filePath, QObject *parent = nullptr);
    ~KeyValueStore() override;

    /// ${XDG DOCUMENTS}/larkboard.json
    [[nodiscard]] static QString defaultFilePath();

    /// Reads the file into memory, or writes "{}" when there is none. Returns an error text naming
    /// the file when it cannot be read or parsed; the file is then left untouched.
    [[nodiscard]] std::optional<QString> open();

    [[nodiscard]] QJsonValue read(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const;
    void write(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    [[nodiscard]] QString filePath() const { return m_filePath; }
    [[nodiscard]] QJsonObject object() const { return m_object; }

    /// Blocks until every change made so far is on disk; for tests and orderly exits.
    void waitForWrites();

signals:
    /// A background rewrite failed; the in-memory object keeps the change.
    void writeFailed(const QString &error);

private:
    void scheduleWrite();
    void writerLoop();

    QString m_filePath;
    QJsonObject m_object;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<QByteArray> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

/// Writes bytes to a file so that a crash at any moment leaves either the old or the new content:
/// a new temporary file of a unique name beside it (never an existing one, never through a link),
/// flushed to disk, then renamed over it. A new file is readable by its owner only (0600); an
/// existing file keeps its mode where it is stricter. Returns an error text.
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace larkboard
