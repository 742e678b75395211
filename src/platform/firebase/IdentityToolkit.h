#pragma once

// The three REST methods of Firebase Authentication that the program uses, one request object
// each: sign-in with password, account lookup and ID-token refresh. Each sends one POST and
// reports the answer it parsed, or an AuthError carrying the service's own error code text.

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <variant>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

namespace larkboard {

/// Why an authentication request failed; never holds a password or a token.
struct AuthError
{
    QString message;
    /// The service's HTTP status; 0 when it did not answer (or was never asked).
    int httpStatus = 0;
    /// Why no answer arrived; NoError when one did, or when no request was sent.
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
};

/// Whether a failed sign-in can succeed later without anyone changing anything.
enum class SignInFailure {
    /// The network, a proxy or the service is unreachable or overloaded: try again later.
    Transient,
    /// The service refused the account or the request (wrong password, disabled account,
    /// invalid API key), or it could not be sent at all: trying again would be refused again.
    Definitive,
};

/// Sorts a sign-in failure by what caused it.
[[nodiscard]] SignInFailure classifySignInFailure(const AuthError &error);

/// Where the Identity Toolkit and Secure Token methods are: Google's hosts over HTTPS, or the
/// Auth emulator over plain HTTP with the hosts' names as the first path segment.
class AuthEndpoints
{
public:
    AuthEndpoints() = default;
    /// An empty emulator host means production.
    AuthEndpoints(QString apiKey, QString emulatorHost);

    [[nodiscard]] QUrl signInWithPassword() const;
    [[nodiscard]] QUrl lookup() const;
    [[nodiscard]] QUrl refreshToken() const;

private:
    [[nodiscard]] QUrl url(const QString &host, const QString &path) const;

    QString m_apiKey;
    QString m_emulatorHost;
};

/// Shared by the three requests: how long an answer may take before the request fails.
struct RequestOptions
{
    std::chrono::milliseconds timeout{30000};
};

/// Tokens issued by a sign-in or a refresh.
struct IssuedTokens
{
    QString idToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
    /// The account's user id (localId): a sign-in names it, a refresh repeats it.
    QString userId;
};

/// The raw outcome of one POST: HTTP status and JSON body, or a transport failure.
struct RestAnswer
{
    int httpStatus = 0;
    QJsonObject body;
    /// Set when no HTTP answer arrived (connection refused, time-out, ...).
    QString transportError;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;

    [[nodiscard]] bool isSuccess() const;
    /// The `message` of the body's `error` object, else a description of what went wrong.
    [[nodiscard]] AuthError error() const;
};

/// accounts:signInWithPassword with returnSecureToken.
class SignInRequest
{
public:
    using Done = std::function<void(std::variant<IssuedTokens, AuthError>)>;
    static void send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                     const QString &email, const QString &password, const QObject *context, Done done);
    [[nodiscard]] static std::variant<IssuedTokens, AuthError> parse(const RestAnswer &answer);
};

/// accounts:lookup for the account of an ID token: its e-mail address.
class LookupRequest
{
public:
    using Done = std::function<void(std::variant<QString, AuthError>)>;
    static void send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                     const QString &idToken, const QObject *context, Done done);
    [[nodiscard]] static std::variant<QString, AuthError> parse(const RestAnswer &answer);
};

/// The Secure Token service's refresh-token grant.
class RefreshRequest
{
public:
    /// The refresh was refused (HTTP 400): the session is over.
    struct Refused
    {
        AuthError error;
    };
    using Outcome = std::variant<IssuedTokens, Refused, AuthError>;
    using Done = std::function<void(Outcome)>;
    static void send(QNetworkAccessManager &network, const AuthEndpoints &endpoints, const RequestOptions &options,
                     const QString &refreshToken, const QObject *context, Done done);
    [[nodiscard]] static Outcome parse(const RestAnswer &answer);
};

} // namespace larkboard
