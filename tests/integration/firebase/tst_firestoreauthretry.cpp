// What the Firestore client does when the server refuses its token or ends a call with an error:
// behaviour the emulator cannot show (it never checks token expiry), so a small gRPC server of
// our own plays the service. Tokens come from the real Auth emulator.

#include "FirebaseTestSupport.h"

#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"

#include "firestore.grpc.pb.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace larkboard;
using namespace larkboard::test;
namespace v1 = google::firestore::v1;

namespace {

const QString kPassword = QStringLiteral("retry-pass-5");

/// A Firestore service that answers from a script: how each Listen and each update call ends.
class ScriptedFirestore final : public v1::Firestore::Service
{
public:
    /// How the n-th call (from 1) ends at once; OK means "serve it normally".
    std::function<grpc::Status(int call)> listenStatus = [](int) { return grpc::Status::OK; };
    std::function<grpc::Status(int call)> updateStatus = [](int) { return grpc::Status::OK; };
    /// Update calls then wait until the client gives up on them.
    std::atomic<bool> holdUpdates{false};

    std::atomic<int> listenCalls{0};
    std::atomic<int> updateCalls{0};
    std::atomic<int> cancelledCalls{0};

    struct Metadata
    {
        std::string authorization;
        std::string resourcePrefix;
        std::string requestParams;
    };
    [[nodiscard]] std::vector<Metadata> listenMetadata()
    {
        std::lock_guard lock(m_mutex);
        return m_listenMetadata;
    }

    grpc::Status Listen(grpc::ServerContext *context,
                        grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest> *stream) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_listenMetadata.push_back(metadataOf(*context));
        }
        const int call = ++listenCalls;
        if (grpc::Status status = listenStatus(call); !status.ok())
            return status;
        v1::ListenRequest request;
        while (stream->Read(&request)) {
            if (!request.has_add_target())
                continue;
            const int target = request.add_target().target_id();
            stream->Write(targetChange(v1::TargetChange::ADD, target));
            v1::ListenResponse change;
            v1::Document *document = change.mutable_document_change()->mutable_document();
            document->set_name(request.add_target().documents().documents(0));
            (*document->mutable_fields())["saleData"].set_integer_value(call);
            document->mutable_update_time()->set_seconds(1000 + call);
            change.mutable_document_change()->add_target_ids(target);
            stream->Write(change);
            stream->Write(targetChange(v1::TargetChange::CURRENT, target));
            stream->Write(targetChange(v1::TargetChange::NO_CHANGE, std::nullopt));
        }
        if (context->IsCancelled())
            ++cancelledCalls;
        return grpc::Status::OK;
    }

    grpc::Status UpdateDocument(grpc::ServerContext *context, const v1::UpdateDocumentRequest *,
                                v1::Document *) override
    {
        const int call = ++updateCalls;
        if (holdUpdates) {
            while (!context->IsCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++cancelledCalls;
            return grpc::Status::CANCELLED;
        }
        return updateStatus(call);
    }

private:
    static v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::optional<int> target)
    {
        v1::ListenResponse response;
        response.mutable_target_change()->set_target_change_type(type);
        if (target)
            response.mutable_target_change()->add_target_ids(*target);
        return response;
    }

    static Metadata metadataOf(const grpc::ServerContext &context)
    {
        const auto value = [&context](const char *key) {
            const auto found = context.client_metadata().find(key);
            return found == context.client_metadata().end() ? std::string()
                                                            : std::string(found->second.data(), found->second.size());
        };
        return Metadata{value("authorization"), value("google-cloud-resource-prefix"), value("x-goog-request-params")};
    }

    std::mutex m_mutex;
    std::vector<Metadata> m_listenMetadata;
};

struct Recorder
{
    QList<qint64> sales;
    QStringList errors;
};

} // namespace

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
    [[nodiscard]] std::unique_ptr<FirestoreClient> newClient() const;
    [[nodiscard]] QString currentToken();

    EmulatorEnvironment m_environment;
    std::unique_ptr<EmulatorAdmin> m_admin;
    std::unique_ptr<ScriptedFirestore> m_service;
    std::unique_ptr<grpc::Server> m_server;
    int m_port = 0;
    std::unique_ptr<RecordingNetworkAccessManager> m_network;
    std::unique_ptr<AuthClient> m_auth;
};

void tst_FirestoreAuthRetry::initTestCase()
{
    m_environment = EmulatorEnvironment::fromEnvironment();
    QVERIFY2(!m_environment.authHost.isEmpty(), "FIREBASE_AUTH_EMULATOR_HOST is not set");
    m_admin = std::make_unique<EmulatorAdmin>(m_environment);
}

void tst_FirestoreAuthRetry::init()
{
    m_service = std::make_unique<ScriptedFirestore>();
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
    builder.RegisterService(m_service.get());
    m_server = builder.BuildAndStart();
    QVERIFY(m_server);

    m_network = std::make_unique<RecordingNetworkAccessManager>();
    m_auth = std::make_unique<AuthClient>(*m_network);
    m_auth->initialize(QStringLiteral("test-api-key"), m_environment.authHost);
    const QString email = QStringLiteral("retry-%1@larkboard.test").arg(uniqueSuffix());
    m_admin->createAccount(email, kPassword);
    std::optional<std::optional<AuthError>> signedIn;
    m_auth->signIn(email, kPassword, [&signedIn](std::optional<AuthError> error) { signedIn = error; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn.has_value(), 15000);
    QVERIFY(!signedIn->has_value());
    m_network->clear();
}

void tst_FirestoreAuthRetry::cleanup()
{
    m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    m_server.reset();
    m_service.reset();
    m_auth.reset();
    m_network.reset();
}

std::unique_ptr<FirestoreClient> tst_FirestoreAuthRetry::newClient() const
{
    return std::make_unique<FirestoreClient>(*m_auth, QStringLiteral("demo-retry"), QStringLiteral("127.0.0.1:%1").arg(m_port));
}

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
    m_service->listenStatus = [](int call) {
        return call == 1 ? grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired") : grpc::Status::OK;
    };
    auto client = newClient();
    Recorder recorder;
    client->listen(QStringLiteral("LARK"), QStringLiteral("a"),
                   [&recorder](const DocumentSnapshot &snapshot) { recorder.sales.append(snapshot.fields.value("saleData").toInteger()); },
                   [&recorder](const QString &message) { recorder.errors.append(message); });

    // The second call serves the document; the subscriber never hears of the first.
    QTRY_COMPARE(recorder.sales, QList<qint64>{2});
    QVERIFY(recorder.errors.isEmpty());
    QCOMPARE(m_service->listenCalls.load(), 2);
    QCOMPARE(m_network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);

    const auto metadata = m_service->listenMetadata();
    QCOMPARE(metadata.size(), size_t(2));
    QCOMPARE(QString::fromStdString(metadata.back().authorization), QStringLiteral("Bearer ") + currentToken());
    for (const auto &call : metadata) {
        QCOMPARE(call.resourcePrefix, std::string("projects/demo-retry/databases/(default)"));
        QCOMPARE(call.requestParams, std::string("database=projects/demo-retry/databases/%28default%29"));
    }
}

void tst_FirestoreAuthRetry::permanentErrorEndsTheSubscriptionsWithoutRetrying()
{
    m_service->listenStatus = [](int) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no such database"); };
    auto client = newClient();
    Recorder first;
    Recorder second;
    for (Recorder *recorder : {&first, &second}) {
        client->listen(QStringLiteral("LARK"), QStringLiteral("a"),
                       [recorder](const DocumentSnapshot &) { recorder->sales.append(0); },
                       [recorder](const QString &message) { recorder->errors.append(message); });
    }
    QTRY_COMPARE(first.errors, QStringList{"INVALID_ARGUMENT: no such database"});
    QTRY_COMPARE(second.errors, QStringList{"INVALID_ARGUMENT: no such database"});
    QCOMPARE(client->openStreamCount(), 0);
    // A retry after a first failure would follow at once; there is none.
    QTest::qWait(300);
    QCOMPARE(m_service->listenCalls.load(), 1);
}

void tst_FirestoreAuthRetry::rejectedUpdateIsRetriedOnceWithAFreshToken_data()
{
    QTest::addColumn<int>("rejections");
    QTest::addColumn<WriteOutcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("rejected once") << 1 << WriteOutcome::Ok << QString();
    QTest::newRow("rejected again") << 2 << WriteOutcome::Failed << QStringLiteral("UNAUTHENTICATED: token expired");
}

void tst_FirestoreAuthRetry::rejectedUpdateIsRetriedOnceWithAFreshToken()
{
    QFETCH(int, rejections);
    m_service->updateStatus = [rejections](int call) {
        return call <= rejections ? grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "token expired") : grpc::Status::OK;
    };
    auto client = newClient();
    std::optional<std::pair<WriteOutcome, QString>> result;
    client->updateField(QStringLiteral("LARK"), QStringLiteral("a"), QStringLiteral("targetManager"), Value::fromArray({}),
                        std::nullopt, [&result](WriteOutcome outcome, QString message) { result.emplace(outcome, message); });
    QTRY_VERIFY(result.has_value());
    QTEST(result->first, "outcome");
    QTEST(result->second, "message");
    QCOMPARE(m_service->updateCalls.load(), 2);
    QCOMPARE(m_network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
}

void tst_FirestoreAuthRetry::destroyingTheClientStopsEveryCall()
{
    m_service->holdUpdates = true;
    auto client = newClient();
    int snapshots = 0;
    client->listen(QStringLiteral("LARK"), QStringLiteral("a"), [&snapshots](const DocumentSnapshot &) { ++snapshots; });
    QTRY_COMPARE(snapshots, 1);
    bool answered = false;
    client->updateField(QStringLiteral("LARK"), QStringLiteral("a"), QStringLiteral("targetManager"), Value::fromArray({}),
                        std::nullopt, [&answered](WriteOutcome, QString) { answered = true; });
    QTRY_COMPARE(m_service->updateCalls.load(), 1);

    client.reset(); // cancels the stream and the held update, and waits for both
    QTRY_COMPARE(m_service->cancelledCalls.load(), 2);
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(tst_FirestoreAuthRetry)
#include "tst_firestoreauthretry.moc"
