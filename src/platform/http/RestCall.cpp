/*
 * Sends one POST through Qt's network manager and sorts its end into a RestReply holding either an
 * HTTP answer or a transport error, not both. The handler of the reply's finished signal does the
 * sorting. The body stays raw bytes until text() is asked for, when the Content-Type picks the
 * decoder.
 */
#include "RestCall.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace larkboard {

namespace {

QString transportErrorText(const QNetworkReply &reply, std::optional<std::chrono::milliseconds> timeout)
{
    if (timeout && reply.error() == QNetworkReply::OperationCanceledError) {
        // Qt ends a transfer that outlasts its time-out as cancelled.
        return QStringLiteral("no answer from %1 within %2 s")
            .arg(reply.url().host())
            .arg(static_cast<double>(timeout->count()) / 1000.0);
    }
    // Qt may quote the URL; keep the query (an API key) out of messages all the same.
    QString text = reply.errorString();
    text.replace(reply.url().toString(), reply.url().toString(QUrl::RemoveQuery));
    return text;
}

} // namespace

std::optional<QString> RestReply::text() const
{
    return decodeBody(body, contentType);
}

std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    // Part 0 is the media type, so the search starts at 1, and the last charset parameter wins:
    // text/plain; Charset="utf-8" gives utf-8.
    QByteArray charset = "ISO-8859-1";
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value;
    }
    // Stateless makes a sequence cut off at the body's end an error instead of input held for a
    // next chunk.
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    // decode() is lazy: the bytes are converted on assignment to the QString, so hasError() has to
    // be asked after it.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QNetworkReply *postRest(QNetworkAccessManager &network, RestCall call, const QObject *context,
                        std::function<void(const RestReply &)> done)
{
    call.request.setRawHeader("content-type", call.contentType);
    if (call.timeout)
        call.request.setTransferTimeout(static_cast<int>(call.timeout->count()));
    QNetworkReply *reply = network.post(call.request, call.body);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, timeout = call.timeout, guard = QPointer<const QObject>(context), done = std::move(done)] {
                         // Scheduled before the early return so the reply is freed either way; it
                         // still lives while this handler reads it.
                         reply->deleteLater();
                         if (!guard)
                             return;
                         RestReply answer;
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         // An HTTP error such as 404 also sets reply->error(), so the status
                         // decides: it counts as an answer, body included.
                         if (status.isValid()) {
                             answer.status = status.toInt();
                             answer.body = reply->readAll();
                             answer.contentType = reply->rawHeader("Content-Type");
                         } else {
                             answer.transportError = transportErrorText(*reply, timeout);
                             answer.networkError = reply->error();
                         }
                         done(answer);
                     });
    return reply;
}

} // namespace larkboard
