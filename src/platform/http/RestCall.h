#pragma once

// One POST to an HTTP service and its answer as the callers need it: status, body and the
// body's charset. The Firebase Authentication requests and the sales-history request share it;
// it is a library of its own below both.

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace larkboard {

/// What one POST brought back.
struct RestReply
{
    /// The HTTP status; 0 when no HTTP answer arrived.
    int status = 0;
    QByteArray body;
    /// The answer's Content-Type header, as sent.
    QByteArray contentType;
    /// Why no HTTP answer arrived (refused, unreachable, timed out, TLS failure); the URL's
    /// query, which may hold an API key, is never in it.
    QString transportError;
    /// Qt's code for why no HTTP answer arrived, which tells a network that is down from a
    /// request that can never work.
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;

    [[nodiscard]] bool answered() const { return status != 0; }
    /// The body as text in the charset its Content-Type names.
    [[nodiscard]] std::optional<QString> text() const;
};

/// The body as text in the charset the Content-Type names (ISO-8859-1 when it names none);
/// nothing when the charset is unknown or the bytes are not valid in it.
[[nodiscard]] std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType);

/// One POST: the request as the caller built it (URL, its own headers and attributes), the
/// body and its content type, and how long the transfer may take (no limit when none).
struct RestCall
{
    QNetworkRequest request;
    QByteArray contentType;
    QByteArray body;
    std::optional<std::chrono::milliseconds> timeout;
};

/// Sends the call. done() runs once, on the context's thread, when the reply finishes, unless
/// the context is gone by then; the reply deletes itself afterwards. The reply is returned for
/// a caller that wants to own or abort it: disconnecting its `finished` signal first keeps
/// done() from running.
QNetworkReply *postRest(QNetworkAccessManager &network, RestCall call, const QObject *context,
                        std::function<void(const RestReply &)> done);

} // namespace larkboard
