#include "SalesHistoryClient.h"

#include "Logging.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace larkboard {
namespace {

const QString kPath = QStringLiteral("/Json/GetQuantityProductsByDate");
const QByteArray kFormContentType = QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8");

} // namespace

QByteArray salesHistoryForm(const QString &productName, const QString &startDateText, const QString &endOfDayText)
{
    return encodeForm({{QStringLiteral("ProductName"), productName},
                       {QStringLiteral("StartDate"), startDateText},
                       {QStringLiteral("EndDate"), endOfDayText}});
}

SalesHistoryRequest::SalesHistoryRequest(QNetworkAccessManager &network, const QNetworkRequest &request,
                                         const QByteArray &form, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
{
    // A transfer time-out counts silence, not the whole transfer: an answer that keeps coming,
    // however slowly, is never cut off.
    m_reply = postRest(network, RestCall{request, kFormContentType, form, timeout}, this,
                       [this](const RestReply &reply) { onReply(reply); });
    m_reply->setParent(this);
}

void SalesHistoryRequest::cancel()
{
    disconnect(this, &SalesHistoryRequest::answered, nullptr, nullptr);
    if (m_reply) {
        disconnect(m_reply, &QNetworkReply::finished, nullptr, nullptr);
        m_reply->abort();
    }
    deleteLater();
}

void SalesHistoryRequest::onReply(const RestReply &reply)
{
    SalesHistoryAnswer answer;
    if (!reply.answered()) {
        answer.error = QStringLiteral("request failed: ") + reply.transportError;
    } else {
        // A valid array fills the lists whatever its status; the status is kept so that the
        // dashboard can still say the service failed.
        if (reply.status < 200 || reply.status > 299)
            qCWarning(lcSales) << "sales history answered with status" << reply.status;
        if (const std::optional<QString> text = reply.text())
            answer = readSalesHistory(*text);
        else
            answer.error = QStringLiteral("the answer is not text in the charset its Content-Type names");
        answer.status = reply.status;
    }
    emit answered(answer);
    deleteLater();
}

SalesHistoryClient::SalesHistoryClient(QNetworkAccessManager &network, SalesServiceEndpoint endpoint)
    : m_network(network)
    , m_endpoint(std::move(endpoint))
{
}

QNetworkRequest SalesHistoryClient::request() const
{
    QUrl url;
    url.setScheme(m_endpoint.scheme);
    url.setHost(m_endpoint.host);
    url.setPort(m_endpoint.port);
    url.setPath(kPath);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_endpoint.token.toLatin1());
    // A redirect could carry the bearer token to a host it was never meant for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

SalesHistoryRequest *SalesHistoryClient::post(const QByteArray &form, QObject *parent) const
{
    const QNetworkRequest httpRequest = request();
    qCDebug(lcSales) << "POST" << httpRequest.url().toString() << form.size() << "bytes";
    return new SalesHistoryRequest(m_network, httpRequest, form, m_timeout, parent);
}

} // namespace larkboard
