/*
 * Builds the sign-in, lookup and token-refresh requests, posts them and turns the replies into
 * typed results. Each send() prepares a body and passes it to post(), directly or through
 * postJson(); the reply is reduced to a RestAnswer, which the matching parse() converts before the
 * caller's done runs. The parse() functions are static and depend on nothing but the RestAnswer,
 * so they work without a network. Nothing is remembered between requests: tokens and errors travel
 * by value to the caller, and classifySignInFailure() later judges an error from its status and
 * network code alone.
 */
#include "IdentityToolkit.h"

#include "platform/http/RestCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace larkboard {

namespace {

const QString kIdentityToolkitHost = QStringLiteral("identitytoolkit.googleapis.com");
const QString kSecureTokenHost = QStringLiteral("securetoken.googleapis.com");

// Common path of all three requests. Exactly one half of the RestAnswer is filled: status and body
// when the server answered, or the transport fields when it did not. In the second case httpStatus
// keeps its 0, which classifySignInFailure() reads as "look at the network error instead".
void post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &contentType, const QByteArray &body,
          const RequestOptions &options, const QObject *context, std::function<void(RestAnswer)> done)
{
    postRest(network, RestCall{QNetworkRequest(url), contentType, body, options.timeout}, context,
             [done = std::move(done)](const RestReply &reply) {
                 RestAnswer answer;
                 if (reply.answered()) {
                     answer.httpStatus = reply.status;
                     // A body that is not a JSON object (an HTML page, an empty reply) becomes an
                     // empty object here rather than an error; the parsers notice it later by the
                     // missing fields.
                     answer.body = QJsonDocument::fromJson(reply.body).object();
                 } else {
                     // The fixed prefix keeps this text non-empty even if the reply carries no
                     // description. isSuccess() and error() recognise a transport failure by
                     // exactly that.
                     answer.transportError = QStringLiteral("Network error: %1").arg(reply.transportError);
                     answer.networkError = reply.networkError;
                 }
                 done(std::move(answer));
             });
}

void postJson(QNetworkAccessManager &network, const QUrl &url, const QJsonObject &body, const RequestOptions &options,
              const QObject *context, std::function<void(RestAnswer)> done)
{
    post(network, url, QByteArrayLiteral("application/json"), QJsonDocument(body).toJson(QJsonDocument::Compact),
         options, context, std::move(done));
}

// Keeps the HTTP status of the answer, and the classification depends on it: a 200 whose body
// lacks the tokens has a status below 400 and so counts as Transient.
AuthError malformed(const RestAnswer &answer, const char *what)
{
    return AuthError{QStringLiteral("Malformed answer from the authentication service (%1)").arg(QLatin1String(what)),
                     answer.httpStatus};
}

// expiresIn and expires_in are strings of seconds; accept a plain number as well.
qint64 secondsOf(const QJsonValue &value)
{
    // Text that is not a number yields 0, as does a missing field in the branch below. "3600" and
    // 3600 both give 3600; callers that need a lifetime reject 0 and less.
    if (value.isString())
        return value.toString().toLongLong();
    return value.toInteger();
}

} // namespace

AuthEndpoints::AuthEndpoints(QString apiKey, QString emulatorHost)
    : m_apiKey(std::move(apiKey))
    , m_emulatorHost(std::move(emulatorHost))
{
}

QUrl AuthEndpoints::signInWithPassword() const
{
    return url(kIdentityToolkitHost, QStringLiteral("/v1/accounts:signInWithPassword"));
}

QUrl AuthEndpoints::lookup() const
{
    return url(kIdentityToolkitHost, QStringLiteral("/v1/accounts:lookup"));
}

QUrl AuthEndpoints::refreshToken() const
{
    return url(kSecureTokenHost, QStringLiteral("/v1/token"));
}

QUrl AuthEndpoints::url(const QString &host, const QString &path) const
{
    // The emulator host is inserted as it stands, so a port has to be part of it. The key is added
    // in both cases.
    QUrl url = m_emulatorHost.isEmpty() ? QUrl(QStringLiteral("https://") + host + path)
                                        : QUrl(QStringLiteral("http://") + m_emulatorHost + u'/' + host + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), m_apiKey);
    url.setQuery(query);
    return url;
}

bool RestAnswer::isSuccess() const
{
    // The default status 0 falls outside the range, so a RestAnswer that was never filled in is
    // not a success either.
    return transportError.isEmpty() && httpStatus >= 200 && httpStatus < 300;
}

AuthError RestAnswer::error() const
{
    // NoError is replaced because, together with status 0, it would mean that no request was sent,
    // which classifySignInFailure() calls Definitive. UnknownNetworkError makes it Transient.
    if (!transportError.isEmpty())
        return AuthError{transportError, 0,
                         networkError == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : networkError};
    // A missing or differently typed level turns into an empty object or string, so this chain
    // needs no checks and ends in an empty message, which selects the general text below.
    const QString message = body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return AuthError{message, httpStatus};
    return AuthError{QStringLiteral("The authentication service answered HTTP %1").arg(httpStatus), httpStatus};
}

SignInFailure classifySignInFailure(const AuthError &error)
{
    if (error.httpStatus != 0) {
        // Too many requests, a time-out at the server's side or the server's own failure pass;
        // an answer that is not the service's own (a captive portal's redirect, or a page where
        // the tokens should be) comes from a network that is not through yet.
        const int status = error.httpStatus;
        // For example 503, 429, a 302 redirect and a 200 without tokens are Transient, while 400
        // and 403 are Definitive.
        if (status == 408 || status == 429 || status >= 500 || status < 400)
            return SignInFailure::Transient;
        return SignInFailure::Definitive;
    }
    // Reached with status 0 only, when no HTTP answer was recorded. A network error not listed
    // here ends as Definitive, so one that can pass by itself needs its own case.
    switch (error.networkError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer's time-out
    case QNetworkReply::SslHandshakeFailedError: // a captive portal answering for the service
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ServiceUnavailableError:
        return SignInFailure::Transient;
    default:
        // No request could be sent (not initialised), or one that the network will never carry:
        // a proxy that wants credentials, an unknown protocol.
        return SignInFailure::Definitive;
    }
}

void SignInRequest::send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                         const QString &email, const QString &password, const QObject *context, Done done)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    postJson(network, endpoints.signInWithPassword(), body, options, context,
             [done = std::move(done)](const RestAnswer &answer) { done(parse(answer)); });
}

std::variant<IssuedTokens, AuthError> SignInRequest::parse(const RestAnswer &answer)
{
    if (!answer.isSuccess())
        return answer.error();
    // Absent fields arrive as empty strings or 0 and are caught together by the check that
    // follows. The user id is not part of that check, so it can be empty in a successful result.
    IssuedTokens tokens{answer.body.value(QStringLiteral("idToken")).toString(),
                        answer.body.value(QStringLiteral("refreshToken")).toString(),
                        secondsOf(answer.body.value(QStringLiteral("expiresIn"))),
                        answer.body.value(QStringLiteral("localId")).toString()};
    if (tokens.idToken.isEmpty() || tokens.refreshToken.isEmpty() || tokens.expiresInSeconds <= 0)
        return malformed(answer, "sign-in without tokens");
    return tokens;
}

void LookupRequest::send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                         const QString &idToken, const QObject *context, Done done)
{
    postJson(network, endpoints.lookup(), QJsonObject{{QStringLiteral("idToken"), idToken}}, options, context,
             [done = std::move(done)](const RestAnswer &answer) { done(parse(answer)); });
}

// Reads the first user alone. Callers must be ready for an empty string as a success, distinct
// from the AuthError alternative.
std::variant<QString, AuthError> LookupRequest::parse(const RestAnswer &answer)
{
    if (!answer.isSuccess())
        return answer.error();
    const QJsonArray users = answer.body.value(QStringLiteral("users")).toArray();
    if (users.isEmpty())
        return malformed(answer, "lookup without users");
    // An account without an e-mail address (a phone sign-in, say) is not an error.
    return users.first().toObject().value(QStringLiteral("email")).toString();
}

void RefreshRequest::send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                          const QString &refreshToken, const QObject *context, Done done)
{
    // Percent-encode every reserved character: a '+' left as it is would arrive as a space.
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
    post(network, endpoints.refreshToken(), QByteArrayLiteral("application/x-www-form-urlencoded"), form, options,
         context, [done = std::move(done)](const RestAnswer &answer) { done(parse(answer)); });
}

RefreshRequest::Outcome RefreshRequest::parse(const RestAnswer &answer)
{
    // Must come before the general failure test, which would return a 400 as a plain AuthError and
    // lose the news that the session is over. Other failures, such as 401, 503 or a time-out, stay
    // AuthError and do not say that.
    if (answer.transportError.isEmpty() && answer.httpStatus == 400)
        return Refused{answer.error()};
    if (!answer.isSuccess())
        return answer.error();
    // This service spells its fields with underscores (id_token, user_id), unlike the sign-in
    // answer (idToken, localId), so the two parsers cannot share their field names.
    IssuedTokens tokens{answer.body.value(QStringLiteral("id_token")).toString(),
                        answer.body.value(QStringLiteral("refresh_token")).toString(),
                        secondsOf(answer.body.value(QStringLiteral("expires_in"))),
                        answer.body.value(QStringLiteral("user_id")).toString()};
    if (tokens.idToken.isEmpty() || tokens.refreshToken.isEmpty() || tokens.expiresInSeconds <= 0)
        return malformed(answer, "refresh without tokens");
    return tokens;
}

} // namespace larkboard
