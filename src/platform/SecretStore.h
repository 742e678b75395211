#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace larkboard {

/// Remembered passwords in the desktop's secure credential store (the Secret Service, through
/// QtKeychain), one secret per user name. Reads and changes take effect at once in memory for the
/// rest of the run; the keyring itself is updated in the background. A keyring that fails once is
/// tried again at the next use: it may have been still starting with the session. Never logs a
/// password.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QString> error)>;

    explicit SecretStore(QString service = QStringLiteral("larkboard"), QObject *parent = nullptr);

    /// Reads the secret of `key` from the keyring and waits for it (start-up only). An absent
    /// secret is not an error. Returns an error text when the keyring cannot be used.
    std::optional<QString> load(const QString &key);

    /// Writes a secret and waits until the keyring confirms it (start-up migration only).
    std::optional<QString> storeAndWait(const QString &key, const QString &secret);

    /// The secret of `key` as this run knows it.
    [[nodiscard]] std::optional<QString> secret(const QString &key) const;

    /// Whether the last read of `key` failed, so that its secret is not known either way.
    [[nodiscard]] bool readFailed(const QString &key) const { return m_unread.contains(key); }
    /// Reads `key` again in the background; `done` hears how it ended (no error and no secret:
    /// the keyring holds none).
    void retryRead(const QString &key, Done done);

    /// Remembers at once; the keyring follows. `done` hears how the keyring write ended.
    void store(const QString &key, const QString &secret, Done done = {});
    /// Forgets at once; the keyring follows.
    void remove(const QString &key, Done done = {});

    [[nodiscard]] QString service() const { return m_service; }

private:
    /// One clear line while the keyring stays unusable, however often it is tried.
    void noteUnavailable(const QString &reason);
    void noteAvailable() { m_unavailableReported = false; }

    QString m_service;
    QHash<QString, QString> m_secrets;
    QSet<QString> m_unread;
    bool m_unavailableReported = false;
};

} // namespace larkboard
