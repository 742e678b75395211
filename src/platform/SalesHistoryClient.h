#pragma once

#include "models/SaleData.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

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

/// What one answer of the service yields. The records and the total hold everything read before
/// the first fault, so a partly valid answer leaves its valid beginning.
struct SalesHistoryAnswer
{
    QList<SaleDataModel> records;
    qint64 total = 0;
    /// Empty when the whole answer was read; otherwise why reading stopped.
    QString error;

    [[nodiscard]] bool complete() const { return error.isEmpty(); }
};

using FormFields = QList<std::pair<QString, QString>>;

/// application/x-www-form-urlencoded as HTML forms write it: UTF-8, space as '+', every byte
/// but ASCII letters, digits and "*-._" percent-encoded in upper case, pairs joined by '&'.
[[nodiscard]] QByteArray encodeForm(const FormFields &fields);

/// The service's form: product, start day as given, and the end of the last day.
[[nodiscard]] QByteArray salesHistoryForm(const QString &productName, const QString &startDateText,
                                          const QString &endOfDayText);

/// The body as text in the charset its Content-Type names (ISO-8859-1 when it names none);
/// nothing when the charset is unknown or the bytes are not valid in it.
[[nodiscard]] std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType);

/// Reads the service's JSON array of {"date", "soldQuantity"} objects, in order, stopping at
/// the first object that breaks the format.
[[nodiscard]] SalesHistoryAnswer readSalesHistory(QStringView json);

/// One POST of the sales-history form; reports its answer once, then deletes itself.
class SalesHistoryRequest : public QObject
{
    Q_OBJECT

public:
    explicit SalesHistoryRequest(QNetworkReply *reply, QObject *parent);

    /// Drops the request: the reply is aborted and no answer is reported.
    void cancel();

signals:
    void answered(const larkboard::SalesHistoryAnswer &answer);

private:
    void onFinished();

    QPointer<QNetworkReply> m_reply;
};

/// Builds and sends the service's request over the shared network access manager.
class SalesHistoryClient
{
public:
    SalesHistoryClient(QNetworkAccessManager &network, SalesServiceEndpoint endpoint);

    /// The request line and headers of every query; the body is the form.
    [[nodiscard]] QNetworkRequest request() const;

    /// Posts the form; the returned request is a child of parent and reports the answer.
    [[nodiscard]] SalesHistoryRequest *post(const QByteArray &form, QObject *parent) const;

private:
    QNetworkAccessManager &m_network;
    SalesServiceEndpoint m_endpoint;
};

} // namespace larkboard

Q_DECLARE_METATYPE(larkboard::SalesHistoryAnswer)
