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
                                         const QByteArray &form, QObject *parent)
    : QObject(parent)
{
    // No time-out of ours: the service may take long over a wide range.
    m_reply = postRest(network, RestCall{request, kFormContentType, form, std::nullopt}, this,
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
        // The answer is used whatever its status; a valid array is an answer.
        if (reply.status < 200 || reply.status > 299)
            qCWarning(lcSales) << "sales history answered with status" << reply.status;
        if (const std::optional<QString> text = reply.text())
            answer = readSalesHistory(*text);
        else
            answer.error = QStringLiteral("the answer is not text in the charset its Content-Type names");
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
    return new SalesHistoryRequest(m_network, httpRequest, form, parent);
}

} // namespace larkboard
