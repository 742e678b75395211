/*
 * Drives the emulators over HTTP and gathers what a client under test sends and logs. The account
 * and document helpers build a URL from the environment's hosts and go through request(), which
 * blocks on a local event loop and hands back status and body; the helpers judge the status, mark
 * the test as failed where needed and still return. Log capture rests on file-level state, because
 * a Qt message handler is a plain function: the recorder's constructor empties the list and
 * installs the handler, its destructor puts the former one back. Only one recorder may exist at a
 * time.
 */
#include "FirebaseTestSupport.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>

namespace larkboard::test {

namespace {

// Guards recordedLines, since Qt calls the handler on whichever thread logs.
QMutex recordedMutex;
QStringList recordedLines;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock covers the append alone, so slow output by the former handler on one thread
        // does not hold up recording on another.
        QMutexLocker locker(&recordedMutex);
        // Both values go into one arg() call, so a "%1" inside a message is not taken for a
        // placeholder: category "net" and message "at %1" are stored as "net: at %1". A null
        // category leaves the part before the colon empty.
        recordedLines.append(
            QStringLiteral("%1: %2").arg(QLatin1String(context.category ? context.category : ""), message));
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Marks the running test as failed and returns, so the caller carries on. The location reported is
// this helper's, so the message itself has to name the operation that failed.
void failTest(const QString &message)
{
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
}

} // namespace

EmulatorEnvironment EmulatorEnvironment::fromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The values follow the order of the struct's fields; all three are strings, so a swap would
    // still compile.
    return EmulatorEnvironment{environment.value(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST")),
                               environment.value(QStringLiteral("FIRESTORE_EMULATOR_HOST")),
                               environment.value(QStringLiteral("LARKBOARD_TEST_PROJECT"))};
}

QString uniqueSuffix()
{
    // 64 random bits in base 36 give at most 13 digits and lower-case letters, which fit into an
    // address or a document id without escaping.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

EmulatorAdmin::EmulatorAdmin(EmulatorEnvironment environment)
    : m_environment(std::move(environment))
{
}

// While the local loop runs, timers and other network replies of this thread are handled too, so a
// client under test may make progress during the call.
EmulatorAdmin::Answer EmulatorAdmin::request(const QByteArray &verb, const QUrl &url, const QJsonObject &body,
                                             const QByteArray &bearer)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    // After 30 seconds without progress the reply is aborted, which also emits finished, so a
    // stalled emulator cannot block the loop for good.
    request.setTransferTimeout(30000);
    // An empty object means no payload at all, as for GET and DELETE.
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network.sendCustomRequest(request, verb, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits until control is back in an event loop, so the reply can still be read below.
    reply->deleteLater();
    // Without an HTTP response, as when the connection is refused, the status is 0; a body that is
    // not a JSON object becomes an empty one. Both then fail the callers' checks for 200.
    return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
}

// Signs up without a bearer, as a client would, then sets the verified flag in a second request
// that carries the owner bearer.
QString EmulatorAdmin::createAccount(const QString &email, const QString &password)
{
    const QUrl url(QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/accounts:signUp?key=test-key")
                       .arg(m_environment.authHost));
    const Answer answer = request("POST", url, {{"email", email}, {"password", password}}, {});
    if (answer.status != 200)
        failTest(QStringLiteral("creating %1: HTTP %2 %3")
                     .arg(email)
                     .arg(answer.status)
                     .arg(QString::fromUtf8(QJsonDocument(answer.body).toJson())));
    const QString localId = answer.body.value(QStringLiteral("localId")).toString();
    // The security rules trust an administrator's address only once it is verified.
    const QUrl update(QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/projects/%2/accounts:update")
                          .arg(m_environment.authHost, m_environment.projectId));
    const Answer verified = request("POST", update, {{"localId", localId}, {"emailVerified", true}}, "owner");
    if (verified.status != 200)
        failTest(QStringLiteral("verifying %1: HTTP %2").arg(email).arg(verified.status));
    return localId;
}

// Takes the id that createAccount returned, not the email address.
void EmulatorAdmin::disableAccount(const QString &localId)
{
    const QUrl url(QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/projects/%2/accounts:update")
                       .arg(m_environment.authHost, m_environment.projectId));
    const Answer answer = request("POST", url, {{"localId", localId}, {"disableUser", true}}, "owner");
    if (answer.status != 200)
        failTest(QStringLiteral("disabling an account: HTTP %1").arg(answer.status));
}

// The ids are inserted as they are, so a slash in one would address a different path.
QUrl EmulatorAdmin::documentUrl(const QString &collection, const QString &documentId) const
{
    return QUrl(QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3/%4")
                    .arg(m_environment.firestoreHost, m_environment.projectId, collection, documentId));
}

QJsonObject EmulatorAdmin::writeDocument(const QString &collection, const QString &documentId,
                                         const QJsonObject &fields)
{
    // No update mask is sent, so fields absent from the argument are removed from an existing
    // document. The wrapper keeps the body non-empty even when there are no fields to write.
    const Answer answer = request("PATCH", documentUrl(collection, documentId), {{"fields", fields}}, "owner");
    if (answer.status != 200)
        failTest(QStringLiteral("writing %1/%2: HTTP %3 %4")
                     .arg(collection, documentId)
                     .arg(answer.status)
                     .arg(QString::fromUtf8(QJsonDocument(answer.body).toJson())));
    return answer.body;
}

std::optional<QJsonObject> EmulatorAdmin::readDocument(const QString &collection, const QString &documentId)
{
    const Answer answer = request("GET", documentUrl(collection, documentId), {}, "owner");
    // A missing document is an expected answer and does not fail the test. Any other status but
    // 200 does, and the error body is still returned.
    if (answer.status == 404)
        return std::nullopt;
    if (answer.status != 200)
        failTest(QStringLiteral("reading %1/%2: HTTP %3").arg(collection, documentId).arg(answer.status));
    return answer.body;
}

void EmulatorAdmin::deleteDocument(const QString &collection, const QString &documentId)
{
    const Answer answer = request("DELETE", documentUrl(collection, documentId), {}, "owner");
    if (answer.status != 200)
        failTest(QStringLiteral("deleting %1/%2: HTTP %3").arg(collection, documentId).arg(answer.status));
}

int RecordingNetworkAccessManager::count(const QString &pathSuffix) const
{
    // Only the path is compared, so a query does not matter: "/v1/accounts:signUp?key=k" counts
    // for the suffix "accounts:signUp".
    return static_cast<int>(std::count_if(m_requests.cbegin(), m_requests.cend(),
                                          [&pathSuffix](const QUrl &url) { return url.path().endsWith(pathSuffix); }));
}

QNetworkReply *RecordingNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                            QIODevice *data)
{
    // Noted before the request starts, so one that later fails is counted as well.
    m_requests.append(request.url());
    return QNetworkAccessManager::createRequest(operation, request, data);
}

LogRecorder::LogRecorder()
{
    // Held until the former handler is stored: a message logged meanwhile on another thread waits
    // at this lock and then finds previousHandler set.
    QMutexLocker locker(&recordedMutex);
    recordedLines.clear();
    previousHandler = qInstallMessageHandler(recordMessage);
}

LogRecorder::~LogRecorder()
{
    qInstallMessageHandler(previousHandler);
}

QStringList LogRecorder::lines() const
{
    // The copy lets the caller walk the lines while other threads go on logging.
    QMutexLocker locker(&recordedMutex);
    return recordedLines;
}

std::optional<QString> LogRecorder::lineContainingAny(const QStringList &secrets) const
{
    for (const QString &line : lines()) {
        for (const QString &secret : secrets) {
            // Every string contains the empty one, so an empty secret would match the first line.
            if (!secret.isEmpty() && line.contains(secret))
                return line;
        }
    }
    return std::nullopt;
}

} // namespace larkboard::test
