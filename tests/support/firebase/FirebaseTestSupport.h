#pragma once

// Helpers for the tests that talk to the real Firebase emulators: the emulators' addresses,
// administrative requests made with the emulators' owner rights (accounts, documents), a
// network manager that records the requests a client sends, and a recorder of log lines.

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace larkboard::test {

/// Where the emulators of this test run are (FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST,
/// LARKBOARD_TEST_PROJECT); empty when the variable is not set.
struct EmulatorEnvironment
{
    QString authHost;
    QString firestoreHost;
    QString projectId;

    [[nodiscard]] static EmulatorEnvironment fromEnvironment();
};

/// A few random characters, so that tests sharing one emulator never touch each other's data.
[[nodiscard]] QString uniqueSuffix();

/// Requests made with the emulators' owner rights, as the back office would make them. Each
/// call waits for its answer (it runs a local event loop) and fails the running test on error.
class EmulatorAdmin
{
public:
    explicit EmulatorAdmin(EmulatorEnvironment environment);

    /// Creates an account with a verified address; answers its local id.
    QString createAccount(const QString &email, const QString &password);
    void disableAccount(const QString &localId);

    /// Creates or replaces a document with fields in the REST form ({"saleData": {"integerValue": "1"}}).
    /// Answers the stored document in that form, updateTime included.
    QJsonObject writeDocument(const QString &collection, const QString &documentId, const QJsonObject &fields);
    [[nodiscard]] std::optional<QJsonObject> readDocument(const QString &collection, const QString &documentId);
    void deleteDocument(const QString &collection, const QString &documentId);

    /// The HTTP status and body of one request, without judging them.
    struct Answer
    {
        int status = 0;
        QJsonObject body;
    };
    Answer request(const QByteArray &verb, const QUrl &url, const QJsonObject &body, const QByteArray &bearer);

private:
    [[nodiscard]] QUrl documentUrl(const QString &collection, const QString &documentId) const;

    EmulatorEnvironment m_environment;
    QNetworkAccessManager m_network;
};

/// A network manager that remembers the URL of every request it sends.
class RecordingNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    [[nodiscard]] QList<QUrl> requests() const { return m_requests; }
    /// How many requests went to a URL whose path ends with `pathSuffix`.
    [[nodiscard]] int count(const QString &pathSuffix) const;
    void clear() { m_requests.clear(); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override;

private:
    QList<QUrl> m_requests;
};

/// Records every Qt log message of the process while it exists (and still prints them).
class LogRecorder
{
public:
    LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;
    ~LogRecorder();

    [[nodiscard]] QStringList lines() const;
    /// The first recorded line that contains one of the secrets, if any.
    [[nodiscard]] std::optional<QString> lineContainingAny(const QStringList &secrets) const;
};

} // namespace larkboard::test
