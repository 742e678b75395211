// Time from a write to the Firestore emulator (a REST PATCH, as the back office writes) until a
// subscriber sees it: through FirestoreClient up to a handler on the Qt event loop, and, as the
// floor, through a bare grpc++ Listen stream read on a plain thread. Prints figures; judges
// nothing.
//
//   bench_listenlatency [writes]        (default 250; needs the auth and firestore services)

#include "FirebaseTestSupport.h"

#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"

#include "firestore.grpc.pb.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace larkboard;
using namespace larkboard::test;
using Clock = std::chrono::steady_clock;
namespace v1 = google::firestore::v1;

namespace {

constexpr int kWarmUpWrites = 20;
constexpr auto kArrivalTimeout = std::chrono::seconds(10);
const QString kCollection = QStringLiteral("LARK");

/// When each value of saleData reached the subscriber.
class Arrivals
{
public:
    explicit Arrivals(int count)
        : m_times(static_cast<size_t>(count))
    {
    }

    void arrived(qint64 value)
    {
        std::lock_guard lock(m_mutex);
        if (value >= 0 && value < static_cast<qint64>(m_times.size()) && !m_times[static_cast<size_t>(value)]) {
            m_times[static_cast<size_t>(value)] = Clock::now();
            m_changed.notify_all();
        }
    }

    [[nodiscard]] bool has(qint64 value)
    {
        std::lock_guard lock(m_mutex);
        return m_times[static_cast<size_t>(value)].has_value();
    }

    /// Blocks the calling thread; never call it on the thread that delivers the arrivals.
    std::optional<Clock::time_point> waitFor(qint64 value)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kArrivalTimeout, [&] { return m_times[static_cast<size_t>(value)].has_value(); });
        return m_times[static_cast<size_t>(value)];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<Clock::time_point>> m_times;
};

/// Runs this thread's event loop until `done` holds (checked every millisecond) or time is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return done();
}

/// One subscriber under measurement: the document it watches and when each value reached it.
struct Subject
{
    QString documentId;
    Arrivals &arrivals;
    std::vector<double> latencies;
};

/// Writes saleData = 1..count to each subject's document in turn, from a thread of its own and
/// each once the previous one has arrived, and collects the latencies after the warm-up.
/// Alternating keeps the emulator's own drift (its JIT warming up, say) out of the comparison.
/// This thread's event loop runs meanwhile, undisturbed, to deliver FirestoreClient's snapshots.
void measure(const EmulatorEnvironment &environment, int count, std::vector<Subject *> subjects)
{
    QEventLoop loop;
    std::thread writer([&] {
        QNetworkAccessManager network;
        for (qint64 value = 1; value <= count; ++value) {
            for (Subject *subject : subjects) {
                QNetworkRequest request(
                    QUrl(QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3/%4")
                             .arg(environment.firestoreHost, environment.projectId, kCollection, subject->documentId)));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer owner");
                const QJsonObject body{
                    {"fields", QJsonObject{{"saleData", QJsonObject{{"integerValue", QString::number(value)}}}}}};
                const Clock::time_point written = Clock::now();
                QNetworkReply *reply
                    = network.sendCustomRequest(request, "PATCH", QJsonDocument(body).toJson(QJsonDocument::Compact));
                QEventLoop answered;
                QObject::connect(reply, &QNetworkReply::finished, &answered, &QEventLoop::quit);
                answered.exec();
                delete reply;
                const std::optional<Clock::time_point> arrived = subject->arrivals.waitFor(value);
                if (!arrived)
                    std::fprintf(stderr, "write %lld never arrived\n", static_cast<long long>(value));
                else if (value > kWarmUpWrites)
                    subject->latencies.push_back(std::chrono::duration<double, std::milli>(*arrived - written).count());
            }
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
}

struct Figures
{
    double median = 0;
    double p99 = 0;
    double mean = 0;
    size_t samples = 0;
};

Figures figuresOf(std::vector<double> latencies)
{
    Figures figures;
    figures.samples = latencies.size();
    if (latencies.empty())
        return figures;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double quantile) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<size_t>(quantile * static_cast<double>(latencies.size())))];
    };
    figures.median = at(0.5);
    figures.p99 = at(0.99);
    for (double latency : latencies)
        figures.mean += latency;
    figures.mean /= static_cast<double>(latencies.size());
    return figures;
}

/// The floor: a Listen stream read on a plain thread, the arrival taken at the consistent
/// snapshot that follows the change, as FirestoreClient delivers it.
class BareListener
{
public:
    BareListener(const EmulatorEnvironment &environment, const QString &documentName, const QString &idToken,
                 Arrivals &arrivals)
        : m_arrivals(arrivals)
    {
        const std::string database
            = QStringLiteral("projects/%1/databases/(default)").arg(environment.projectId).toStdString();
        m_context.AddMetadata("google-cloud-resource-prefix", database);
        m_context.AddMetadata("x-goog-request-params", "database=" + database);
        m_context.AddMetadata("authorization", "Bearer " + idToken.toStdString());
        auto channel = grpc::CreateChannel(environment.firestoreHost.toStdString(), grpc::InsecureChannelCredentials());
        m_thread = std::thread([this, channel, database, name = documentName.toStdString()] {
            v1::Firestore::Stub stub(channel);
            auto stream = stub.Listen(&m_context);
            v1::ListenRequest request;
            request.set_database(database);
            request.mutable_add_target()->mutable_documents()->add_documents(name);
            request.mutable_add_target()->set_target_id(1);
            stream->Write(request);
            v1::ListenResponse response;
            qint64 pending = -1; // the value of the last change, until its snapshot is complete
            while (stream->Read(&response)) {
                if (response.has_document_change()) {
                    const auto &fields = response.document_change().document().fields();
                    const auto sale = fields.find("saleData");
                    pending = sale == fields.end() ? -1 : sale->second.integer_value();
                } else if (response.has_target_change() && response.target_change().target_ids_size() == 0
                           && response.target_change().target_change_type() == v1::TargetChange::NO_CHANGE
                           && pending >= 0) {
                    m_arrivals.arrived(pending);
                    pending = -1;
                }
            }
            stream->Finish();
        });
    }
    ~BareListener()
    {
        m_context.TryCancel();
        m_thread.join();
    }

private:
    Arrivals &m_arrivals;
    grpc::ClientContext m_context;
    std::thread m_thread;
};

void print(const char *label, const Figures &figures)
{
    std::printf("  %-44s median %7.2f ms   p99 %7.2f ms   mean %7.2f ms   (%zu writes)\n", label, figures.median,
                figures.p99, figures.mean, figures.samples);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int writes = kWarmUpWrites + (argc > 1 ? std::max(1, atoi(argv[1])) : 250);
    const EmulatorEnvironment environment = EmulatorEnvironment::fromEnvironment();
    if (environment.authHost.isEmpty() || environment.firestoreHost.isEmpty()) {
        std::fprintf(stderr, "bench_listenlatency: needs FIREBASE_AUTH_EMULATOR_HOST and FIRESTORE_EMULATOR_HOST\n");
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("larkboard.*.info=false"));

    EmulatorAdmin admin(environment);
    const QString email = QStringLiteral("bench-%1@larkboard.test").arg(uniqueSuffix());
    const QString password = QStringLiteral("bench-password-1");
    admin.createAccount(email, password);
    QNetworkAccessManager network;
    AuthClient auth(network);
    auth.initialize(QStringLiteral("bench-key"), environment.authHost);
    bool signedIn = false;
    auth.signIn(email, password, [&signedIn](std::optional<AuthError> error) { signedIn = !error; });
    if (!spinUntil([&signedIn] { return signedIn; }, 15000)) {
        std::fprintf(stderr, "bench_listenlatency: sign-in failed\n");
        return 1;
    }

    std::optional<std::variant<QString, AuthError>> token;
    auth.idToken(false, [&token](std::variant<QString, AuthError> answer) { token = std::move(answer); });
    spinUntil([&token] { return token.has_value(); }, 15000);

    // Ours: FirestoreClient, the handler on this thread's event loop.
    Arrivals oursArrivals(writes + 1);
    Subject ours{QStringLiteral("bench%1").arg(uniqueSuffix()), oursArrivals, {}};
    admin.writeDocument(kCollection, ours.documentId, {{"saleData", QJsonObject{{"integerValue", "0"}}}});
    FirestoreClient client(auth, environment.projectId, environment.firestoreHost);
    client.listen(kCollection, ours.documentId, [&oursArrivals](const DocumentSnapshot &snapshot) {
        oursArrivals.arrived(snapshot.fields.value(QStringLiteral("saleData")).toInteger());
    });
    spinUntil([&oursArrivals] { return oursArrivals.has(0); }, 15000);

    // The floor: a bare grpc++ stream on another document.
    Arrivals floorArrivals(writes + 1);
    Subject floor{QStringLiteral("bench%1").arg(uniqueSuffix()), floorArrivals, {}};
    admin.writeDocument(kCollection, floor.documentId, {{"saleData", QJsonObject{{"integerValue", "0"}}}});
    BareListener listener(environment, client.documentName(kCollection, floor.documentId), std::get<QString>(*token),
                          floorArrivals);
    floorArrivals.waitFor(0);

    measure(environment, writes, {&ours, &floor});
    const Figures oursFigures = figuresOf(ours.latencies);
    const Figures floorFigures = figuresOf(floor.latencies);

    std::printf("Write (REST PATCH to the Firestore emulator) to subscriber, after %d warm-up writes:\n",
                kWarmUpWrites);
    print("FirestoreClient -> handler on the Qt loop", oursFigures);
    print("floor: bare grpc++ Listen on a plain thread", floorFigures);
    if (floorFigures.median > 0)
        std::printf("  ours / floor: median %.2fx, p99 %.2fx\n", oursFigures.median / floorFigures.median,
                    oursFigures.p99 / floorFigures.p99);
    std::fflush(stdout);
    return 0;
}
