#include "FirestoreChannel.h"

#include "FirebaseLogging.h"
#include "trace/StartupTrace.h"

#include <QFile>
#include <QUrl>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <chrono>

namespace larkboard {

namespace {

const char *const kProductionHost = "firestore.googleapis.com";
constexpr quint16 kProductionPort = 443;
const char *const kProductionTarget = "firestore.googleapis.com:443";
// Debian's copy of the root certificates that gRPC trusts.
const char *const kRootCertificates = "/usr/share/grpc/roots.pem";
// A dead peer behind a quiet stream is noticed by pings: Google's front ends accept one every
// 30 s on a connection with calls open (more often earns a GOAWAY "too_many_pings"), and an
// unanswered ping ends the connection after 10 s more, well inside the 45 s we allow for
// noticing a silent loss.
constexpr int kKeepaliveTimeMs = 30000;
constexpr int kKeepaliveTimeoutMs = 10000;
// The emulator ends a connection that pings more often than every 5 minutes (GOAWAY
// "too_many_pings"), which would break the stream each minute.
constexpr int kEmulatorKeepaliveTimeMs = 6 * 60 * 1000;

std::shared_ptr<grpc::ChannelCredentials> productionCredentials()
{
    grpc::SslCredentialsOptions options;
    QFile roots(QString::fromLatin1(kRootCertificates));
    if (roots.open(QIODevice::ReadOnly))
        options.pem_root_certs = roots.readAll().toStdString();
    else
        qCWarning(lcFirestore) << "Cannot read" << kRootCertificates << "- using gRPC's default roots";
    return grpc::SslCredentials(options);
}

} // namespace

FirestoreChannel::FirestoreChannel(const QString &projectId, QString emulatorHost)
    : m_emulatorHost(std::move(emulatorHost))
    , m_databaseName(QStringLiteral("projects/%1/databases/(default)").arg(projectId))
{
}

FirestoreChannel::~FirestoreChannel()
{
    if (m_firstConnectionWatch.joinable())
        m_firstConnectionWatch.join();
}

std::shared_ptr<grpc::Channel> FirestoreChannel::channel()
{
    if (m_channel)
        return m_channel;
    m_channel = createChannel();
    if (startupTraceEnabled() && !m_firstConnectionWatch.joinable()) {
        m_firstConnectionWatch = std::thread([channel = m_channel] {
            if (channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(5)))
                traceStartup(StartupStep::ChannelConnected);
        });
    }
    return m_channel;
}

void FirestoreChannel::setProxy(std::function<std::optional<QUrl>(const QUrl &server)> proxyFor)
{
    m_proxyFor = std::move(proxyFor);
}

void FirestoreChannel::connectAhead()
{
    channel()->GetState(/*try_to_connect=*/true);
}

bool FirestoreChannel::isConnected() const
{
    return m_channel && m_channel->GetState(/*try_to_connect=*/false) == GRPC_CHANNEL_READY;
}

std::pair<QString, quint16> FirestoreChannel::serverAddress() const
{
    if (m_emulatorHost.isEmpty())
        return {QString::fromLatin1(kProductionHost), kProductionPort};
    const QUrl url(QStringLiteral("http://") + m_emulatorHost);
    return {url.host(), static_cast<quint16>(url.port(80))};
}

std::shared_ptr<grpc::Channel> FirestoreChannel::createChannel() const
{
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS,
                     m_emulatorHost.isEmpty() ? kKeepaliveTimeMs : kEmulatorKeepaliveTimeMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
    // gRPC otherwise stops pinging after two pings with no data between them, which is all a
    // quiet Listen stream would ever get.
    arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    // gRPC otherwise may share a connection among channels to the same server, so a "fresh"
    // channel could inherit a failed connection and its reconnect pause.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    if (m_proxyFor) {
        const auto [host, port] = serverAddress();
        const QUrl server(QStringLiteral("%1://%2:%3")
                              .arg(m_emulatorHost.isEmpty() ? QStringLiteral("https") : QStringLiteral("http"),
                                   host.contains(u':') ? u'[' + host + u']' : host)
                              .arg(port));
        if (const auto proxy = m_proxyFor(server))
            arguments.SetString(GRPC_ARG_HTTP_PROXY, proxy->toString(QUrl::RemovePath).toStdString());
        else
            arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    }
    if (m_emulatorHost.isEmpty())
        return grpc::CreateCustomChannel(kProductionTarget, productionCredentials(), arguments);
    return grpc::CreateCustomChannel(m_emulatorHost.toStdString(), grpc::InsecureChannelCredentials(), arguments);
}

void FirestoreChannel::renew()
{
    m_channel.reset();
}

std::unique_ptr<grpc::ClientContext> FirestoreChannel::newContext(const std::optional<QString> &idToken) const
{
    auto context = std::make_unique<grpc::ClientContext>();
    const std::string database = m_databaseName.toStdString();
    // Without these the service cannot route the call (the emulator ends it with UNKNOWN).
    context->AddMetadata("google-cloud-resource-prefix", database);
    context->AddMetadata("x-goog-request-params",
                         "database=" + QUrl::toPercentEncoding(m_databaseName, "/").toStdString());
    if (idToken)
        context->AddMetadata("authorization", "Bearer " + idToken->toStdString());
    return context;
}

QString FirestoreChannel::documentName(const QString &collection, const QString &documentId) const
{
    return QStringLiteral("%1/documents/%2/%3").arg(m_databaseName, collection, documentId);
}

} // namespace larkboard
