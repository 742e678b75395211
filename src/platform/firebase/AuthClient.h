#pragma once

// Firebase Authentication for the program: e-mail/password sign-in, the signed-in account's
// e-mail address, sign-out, the sign-in state stream and fresh ID tokens for Firestore.
//
//   AuthClient(QNetworkAccessManager &, QObject *parent = nullptr)
//   AuthClient(QNetworkAccessManager &, Clock, QObject *parent = nullptr)   // tests move time
//   bool initialize(apiKey, emulatorHost)            false (and nothing done) on a second call
//   void signIn(email, password, done(optional<AuthError>))
//   void fetchAccountEmail(done(variant<QString, AuthError>))       refreshes first if the ID
//                                                                   token expires within 30 s
//   void signOut()                                   drops the tokens, reports false, no request
//   void setStateListener(listener(bool signedIn))   one listener, no initial value
//   void idToken(forceRefresh, done(variant<QString, AuthError>))   refreshes if it expires
//                                                                   within 5 min, or when forced
//   bool isSignedIn() const
//   quint64 sessionNumber() const                    0 signed out; new for every sign-in
//   void setRequestTimeout(milliseconds)             30 s unless a test shortens it
//   pair<host, port> signInAddress() const           where the sign-in goes
//
// Everything is called on, and answers on, the thread that owns the client. Tokens live in
// memory only, so every run starts signed out. A refused refresh (HTTP 400) ends the session.
// No password or token ever reaches a log line or an error message.

#include "IdTokenSource.h"
#include "IdentityToolkit.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

namespace larkboard {

/// Signs in to Firebase Authentication over its REST methods and keeps the session's tokens;
/// the ID-token source of the program's Firestore client.
class AuthClient : public QObject, public IdTokenSource
{
    Q_OBJECT

public:
    /// The present moment; replaceable so that tests can let tokens approach their expiry.
    using Clock = std::function<QDateTime()>;

    explicit AuthClient(QNetworkAccessManager &network, QObject *parent = nullptr);
    AuthClient(QNetworkAccessManager &network, Clock clock, QObject *parent = nullptr);

    /// An empty emulator host means Google's production hosts over HTTPS.
    bool initialize(const QString &apiKey, const QString &emulatorHost);
    [[nodiscard]] bool isInitialized() const { return m_initialized; }

    void signIn(const QString &email, const QString &password, std::function<void(std::optional<AuthError>)> done);
    void fetchAccountEmail(std::function<void(std::variant<QString, AuthError>)> done);
    void signOut();
    void setStateListener(std::function<void(bool signedIn)> listener);
    void idToken(bool forceRefresh, TokenDone done) override;
    [[nodiscard]] std::optional<QString> currentIdToken() const override;
    [[nodiscard]] bool isSignedIn() const override { return m_session.has_value(); }
    /// Which sign-in the present session came from (0 while signed out), so that a late answer can
    /// tell whether the account it describes is still the one signed in.
    [[nodiscard]] quint64 sessionNumber() const { return m_session ? m_session->number : 0; }
    /// The signed-in account's user id; empty while signed out.
    [[nodiscard]] QString userId() const { return m_session ? m_session->userId : QString(); }

    void setRequestTimeout(std::chrono::milliseconds timeout) { m_options.timeout = timeout; }

    /// Host and port that the sign-in is sent to, so that a caller can tell when they can be
    /// reached again; empty before initialize().
    [[nodiscard]] std::pair<QString, quint16> signInAddress() const;

private:
    struct Session
    {
        QString idToken;
        QString refreshToken;
        QDateTime expiresAt;
        /// Tells a late refresh answer whether it still belongs to the current session.
        quint64 number = 0;
        QString userId;
    };

    void startSession(const IssuedTokens &tokens);
    [[nodiscard]] bool expiresWithin(std::chrono::seconds margin) const;
    /// Refreshes once for every caller waiting at the time; done() gets no error when the
    /// session now holds a fresh token.
    void refresh(std::function<void(std::optional<AuthError>)> done);
    void finishRefresh(quint64 sessionNumber, const RefreshRequest::Outcome &outcome);
    /// Queues a sign-in state change for the listener, as a later event.
    void reportState(bool signedIn);
    void deliverStates();

    QNetworkAccessManager &m_network;
    Clock m_clock;
    RequestOptions m_options;
    AuthEndpoints m_endpoints;
    bool m_initialized = false;
    std::optional<Session> m_session;
    quint64 m_sessionCount = 0;
    QList<std::function<void(std::optional<AuthError>)>> m_refreshWaiters;
    std::function<void(bool)> m_stateListener;
    QList<bool> m_pendingStates;
    bool m_deliveryQueued = false;
};

} // namespace larkboard
