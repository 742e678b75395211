// What the Firestore client does when the server refuses its token or ends a call with an error:
// behaviour the emulator cannot show (it never checks token expiry), so a small gRPC server of
// our own plays the service. Tokens come from the real Auth emulator; the stream's states with
// a token source that fails on cue are in the unit tier (tst_watchstream).

#include "FirebaseTestSupport.h"
#include "ScriptedFirestore.h"

#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"

#include <QTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("retry-pass-5");

struct Recorder
{
    QList<qint64> sales;
    QStringList errors;
};

} // namespace

// initTestCase() runs once, whereas init() and cleanup() run around each test function and each
// data row, so every row starts with its own service, account and call counts at zero.
class tst_FirestoreAuthRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rejectedTokenIsRefreshedAndTheStreamReopened();
    void permanentErrorEndsTheSubscriptionsWithoutRetrying();
    void rejectedUpdateIsRetriedOnceWithAFreshToken_data();
    void rejectedUpdateIsRetriedOnceWithAFreshToken();
    void destroyingTheClientStopsEveryCall();

private:
    // Needs the service and the session that init() made. The client refers to *m_auth, so it has
    // to be gone before cleanup(); the tests keep it in a local variable.
    [[nodiscard]] std::unique_ptr<FirestoreClient> newClient() const;
    [[nodiscard]] QString currentToken();

    EmulatorEnvironment m_environment;
    std::unique_ptr<EmulatorAdmin> m_admin;
    std::unique_ptr<ScriptedFirestore> m_service;
    std::unique_ptr<RecordingNetworkAccessManager> m_network;
    std::unique_ptr<AuthClient> m_auth;
};

void tst_FirestoreAuthRetry::initTestCase()
{
    m_environment = EmulatorEnvironment::fromEnvironment();
    // Only the Auth emulator is required, because the scripted service stands in for Firestore.
    QVERIFY2(!m_environment.authHost.isEmpty(), "FIREBASE_AUTH_EMULATOR_HOST is not set");
    m_admin = std::make_unique<EmulatorAdmin>(m_environment);
}

void tst_FirestoreAuthRetry::init()
{
    m_service = std::make_unique<ScriptedFirestore>();

    m_network = std::make_unique<RecordingNetworkAccessManager>();
    m_auth = std::make_unique<AuthClient>(*m_network);
    m_auth->initialize(QStringLiteral("test-api-key"), m_environment.authHost);
    const QString email = QStringLiteral("retry-%1@larkboard.test").arg(uniqueSuffix());
    m_admin->createAccount(email, kPassword);
    // The outer optional says whether an answer came, the inner one whether it carries an error.
    // Success is therefore an outer value around an empty inner one.
    std::optional<std::optional<AuthError>> signedIn;
    m_auth->signIn(email, kPassword, [&signedIn](std::optional<AuthError> error) { signedIn = error; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn.has_value(), 15000);
    QVERIFY(!signedIn->has_value());
    // Drops the sign-in request, so the token requests counted later come from the retries alone.
    m_network->clear();
}

void tst_FirestoreAuthRetry::cleanup()
{
    m_service.reset();
    // Goes before m_network, which it was given by reference.
    m_auth.reset();
    m_network.reset();
}

std::unique_ptr<FirestoreClient> tst_FirestoreAuthRetry::newClient() const
{
    return std::make_unique<FirestoreClient>(*m_auth, QStringLiteral("demo-retry"),
                                             QString::fromStdString(m_service->address()));
}

// Returns the token the session holds; a fresh one is passed on without a refresh. A timeout or an
// error gives an empty string, which then fails the comparison in the caller.
QString tst_FirestoreAuthRetry::currentToken()
{
    std::optional<std::variant<QString, AuthError>> token;
    m_auth->idToken(false, [&token](std::variant<QString, AuthError> answer) { token = std::move(answer); });
    if (!QTest::qWaitFor([&] { return token.has_value(); }, 15000) || !std::holds_alternative<QString>(*token))
        return {};
    return std::get<QString>(*token);
}

void tst_FirestoreAuthRetry::rejectedTokenIsRefreshedAndTheStreamReopened()
{
    // Calls are counted from 1: the first Listen is refused, the second and later ones are served.
    m_service->listenStatus = [](int call) {
        return call == 1 ? grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired") : grpc::Status::OK;
    };
    auto client = newClient();
    Recorder recorder;
    client->listen(
        QStringLiteral("LARK"), QStringLiteral("a"),
        [&recorder](const DocumentSnapshot &snapshot) {
            recorder.sales.append(snapshot.fields.value("saleData").toInteger());
        },
        [&recorder](const QString &message) { recorder.errors.append(message); });

    // The second call serves the document; the subscriber never hears of the first.
    QTRY_COMPARE(recorder.sales, QList<qint64>{2});
    QVERIFY(recorder.errors.isEmpty());
    // One refused call and one reopened stream. A higher number would mean that the client kept
    // retrying.
    QCOMPARE(m_service->listenCalls.load(), 2);
    QCOMPARE(m_network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);

    const auto metadata = m_service->listenMetadata();
    QCOMPARE(metadata.size(), size_t(2));
    // The last call must carry the token held after the refresh. Reopening with the refused one
    // would show up here.
    QCOMPARE(QString::fromStdString(metadata.back().authorization), QStringLiteral("Bearer ") + currentToken());
    for (const auto &call : metadata) {
        QCOMPARE(call.resourcePrefix, std::string("projects/demo-retry/databases/(default)"));
        // The same database name travels in two forms: this header percent-encodes the
        // parentheses, so (default) becomes %28default%29, while the resource prefix above keeps
        // them plain.
        QCOMPARE(call.requestParams, std::string("database=projects/demo-retry/databases/%28default%29"));
    }
}

void tst_FirestoreAuthRetry::permanentErrorEndsTheSubscriptionsWithoutRetrying()
{
    // INVALID_ARGUMENT will not go away by repeating the call, unlike the expired token of the
    // previous case.
    m_service->listenStatus = [](int) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no such database"); };
    auto client = newClient();
    Recorder first;
    Recorder second;
    // Two subscriptions on one stream: a single failed call has to be reported to both of them.
    for (Recorder *recorder : {&first, &second}) {
        client->listen(
            QStringLiteral("LARK"), QStringLiteral("a"),
            [recorder](const DocumentSnapshot &) { recorder->sales.append(0); },
            [recorder](const QString &message) { recorder->errors.append(message); });
    }
    QTRY_COMPARE(first.errors, QStringList{"INVALID_ARGUMENT: no such database"});
    QTRY_COMPARE(second.errors, QStringList{"INVALID_ARGUMENT: no such database"});
    QCOMPARE(client->openStreamCount(), 0);
    // A retry after a first failure would follow at once; there is none.
    QTest::qWait(300);
    // Still the one call, for two subscriptions: they shared it, and neither caused another.
    QCOMPARE(m_service->listenCalls.load(), 1);
}

void tst_FirestoreAuthRetry::rejectedUpdateIsRetriedOnceWithAFreshToken_data()
{
    QTest::addColumn<int>("rejections");
    QTest::addColumn<WriteOutcome>("outcome");
    QTest::addColumn<QString>("message");
    // Call 1 is refused and call 2 accepted, so the caller sees plain success with no message.
    QTest::newRow("rejected once") << 1 << WriteOutcome::Ok << QString();
    // Both calls are refused, and the caller gets the error of the second. There is no third
    // attempt.
    QTest::newRow("rejected again") << 2 << WriteOutcome::Failed << QStringLiteral("UNAUTHENTICATED: token expired");
}

void tst_FirestoreAuthRetry::rejectedUpdateIsRetriedOnceWithAFreshToken()
{
    QFETCH(int, rejections);
    m_service->updateStatus = [rejections](int call) {
        // With rejections at 1 only call 1 fails; with 2 the retry fails as well.
        return call <= rejections ? grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired") : grpc::Status::OK;
    };
    auto client = newClient();
    std::optional<std::pair<WriteOutcome, QString>> result;
    client->updateField(QStringLiteral("LARK"), QStringLiteral("a"), QStringLiteral("targetManager"),
                        Value::fromArray({}), std::nullopt,
                        [&result](WriteOutcome outcome, QString message) { result.emplace(outcome, message); });
    QTRY_VERIFY(result.has_value());
    QTEST(result->first, "outcome");
    QTEST(result->second, "message");
    // Two calls and one refresh in both rows: a second refusal must start neither another attempt
    // nor another refresh.
    QCOMPARE(m_service->updateCalls.load(), 2);
    QCOMPARE(m_network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
}

void tst_FirestoreAuthRetry::destroyingTheClientStopsEveryCall()
{
    // The service leaves updates unanswered, so that one is still in flight when the client is
    // destroyed.
    m_service->holdUpdates = true;
    auto client = newClient();
    int snapshots = 0;
    client->listen(QStringLiteral("LARK"), QStringLiteral("a"),
                   [&snapshots](const DocumentSnapshot &) { ++snapshots; });
    // The first snapshot shows that the stream is up, so there is a running call to cancel.
    QTRY_COMPARE(snapshots, 1);
    bool answered = false;
    client->updateField(QStringLiteral("LARK"), QStringLiteral("a"), QStringLiteral("targetManager"),
                        Value::fromArray({}), std::nullopt, [&answered](WriteOutcome, QString) { answered = true; });
    // Waits until the update has reached the service; destroying the client earlier might cancel
    // it before it counts as a call.
    QTRY_COMPARE(m_service->updateCalls.load(), 1);

    client.reset(); // cancels the stream and the held update, and waits for both
    // Two cancellations: the Listen stream and the held update.
    QTRY_COMPARE(m_service->cancelledCalls.load(), 2);
    // Lets an answer that was already queued come through, so that the check below would catch it.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(tst_FirestoreAuthRetry)
#include "tst_firestoreauthretry.moc"
