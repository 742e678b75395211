#pragma once

#include "platform/FormEncoding.h"
#include "platform/SalesAnswer.h"
#include "platform/http/RestCall.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace larkboard {

/// Where the sales-history service listens and the bearer token it expects.
struct SalesServiceEndpoint
{
    QString scheme = QStringLiteral("http");
    QString host;
    int port = 8080;
    /// A secret: it goes into the Authorization header and nowhere else.
    QString token;
};

/// How long the service may stay silent on a request before the request counts as failed. A long
/// range can take the service a while, so this is generous; without any limit a service that
/// accepts the connection and never answers would leave the dashboard waiting for ever.
inline constexpr std::chrono::milliseconds kSalesHistoryTimeout{15'000};

/// The service's form: product, start day as given, and the end of the last day.
[[nodiscard]] QByteArray salesHistoryForm(const QString &productName, const QString &startDateText,
                                          const QString &endOfDayText);

/// One POST of the sales-history form; reports its answer once, then deletes itself. The
/// reply is its child, so a request deleted early takes its reply with it.
class SalesHistoryRequest : public QObject
{
    Q_OBJECT

public:
    SalesHistoryRequest(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray &form,
                        std::chrono::milliseconds timeout, QObject *parent);

    /// Drops the request: the reply is aborted and no answer is reported.
    void cancel();

signals:
    void answered(const larkboard::SalesHistoryAnswer &answer);

private:
    void onReply(const RestReply &reply);

    QPointer<QNetworkReply> m_reply;
};

/// Builds and sends the service's request over the shared network access manager.
class SalesHistoryClient
{
public:
    SalesHistoryClient(QNetworkAccessManager &network, SalesServiceEndpoint endpoint);

    /// Posts the form; the returned request is a child of parent and reports the answer.
    [[nodiscard]] SalesHistoryRequest *post(const QByteArray &form, QObject *parent) const;

    /// The silence after which later requests give up (kSalesHistoryTimeout unless set).
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    /// The request line and headers of every query; the body is the form.
    [[nodiscard]] QNetworkRequest request() const;

    QNetworkAccessManager &m_network;
    SalesServiceEndpoint m_endpoint;
    std::chrono::milliseconds m_timeout = kSalesHistoryTimeout;
};

} // namespace larkboard
