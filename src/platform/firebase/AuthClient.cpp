/*
 * Keeps one Firebase session in memory and answers token, lookup and sign-in calls through
 * callbacks. initialize() has to come first, since it sets the endpoints the requests go to. A
 * successful sign-in creates the numbered session; idToken() and fetchAccountEmail() use its
 * token, passing through refresh() when the token is too close to expiry. Changes of the sign-in
 * state go into a queue that is handed to the listener from the event loop, so the listener runs
 * after the code that caused the change.
 */
#include "AuthClient.h"

#include "FirebaseLogging.h"
#include "trace/StartupTrace.h"

#include <QMetaObject>

namespace larkboard {

namespace {

// Firestore gets a token that stays valid for a while; the lookup only needs one that is valid
// when it arrives.
constexpr std::chrono::seconds kFirestoreTokenMargin{5 * 60};
constexpr std::chrono::seconds kLookupTokenMargin{30};

AuthError notSignedIn()
{
    return AuthError{QStringLiteral("Not signed in")};
}

} // namespace

AuthClient::AuthClient(QNetworkAccessManager &network, QObject *parent)
    : AuthClient(
        network, [] { return QDateTime::currentDateTimeUtc(); }, parent)
{
}

// The clock is used both to stamp a token's expiry and to test it, so a replaced clock moves the
// two together.
AuthClient::AuthClient(QNetworkAccessManager &network, Clock clock, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_clock(std::move(clock))
{
}

bool AuthClient::initialize(const QString &apiKey, const QString &emulatorHost)
{
    if (m_initialized) {
        qCWarning(lcAuth) << "Authentication is already initialised; the second initialisation is ignored";
        return false;
    }
    // Set once and not reset, so the endpoints cannot change under a session or a request on its
    // way.
    m_initialized = true;
    m_endpoints = AuthEndpoints(apiKey, emulatorHost);
    if (emulatorHost.isEmpty())
        qCInfo(lcAuth) << "Authentication initialised";
    else
        qCInfo(lcAuth).noquote() << "Authentication initialised against the emulator at" << emulatorHost;
    return true;
}

void AuthClient::signIn(const QString &email, const QString &password,
                        std::function<void(std::optional<AuthError>)> done)
{
    if (!m_initialized) {
        // Answered through the event loop, so that `done` does not run before signIn() has
        // returned to its caller.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(AuthError{QStringLiteral("Authentication is not initialised")}); },
            Qt::QueuedConnection);
        return;
    }
    SignInRequest::send(m_network, m_endpoints, m_options, email, password, this,
                        [this, done = std::move(done)](const std::variant<IssuedTokens, AuthError> &outcome) {
                            traceStartup(StartupStep::SignInAnswered);
                            if (const auto *error = std::get_if<AuthError>(&outcome)) {
                                qCInfo(lcAuth).noquote() << "Sign-in failed:" << error->message;
                                // A failed sign-in leaves any session already present as it was.
                                done(*error);
                                return;
                            }
                            // The session is in place before `done` runs, so the callback can
                            // already ask for tokens. The state listener hears of it in a later
                            // event.
                            startSession(std::get<IssuedTokens>(outcome));
                            qCInfo(lcAuth) << "Signed in";
                            done(std::nullopt);
                        });
    traceStartup(StartupStep::SignInSent);
}

std::pair<QString, quint16> AuthClient::signInAddress() const
{
    if (!m_initialized)
        return {};
    const QUrl url = m_endpoints.signInWithPassword();
    // An explicit port in the URL wins; otherwise the scheme decides, 443 for https and 80 for the
    // rest.
    return {url.host(), static_cast<quint16>(url.port(url.scheme() == u"https" ? 443 : 80))};
}

void AuthClient::fetchAccountEmail(std::function<void(std::variant<QString, AuthError>)> done)
{
    if (!m_session) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(notSignedIn()); }, Qt::QueuedConnection);
        return;
    }
    // Runs either at once or after a refresh, and takes the refresh result as its argument so that
    // both ways share the same code.
    auto lookup = [this, done](std::optional<AuthError> refreshError) {
        if (refreshError) {
            done(*refreshError);
            return;
        }
        // The session is looked up again because a sign-out may have come while the refresh was
        // under way.
        if (!m_session) {
            done(notSignedIn());
            return;
        }
        LookupRequest::send(m_network, m_endpoints, m_options, m_session->idToken, this,
                            [done](const std::variant<QString, AuthError> &outcome) {
                                if (const auto *error = std::get_if<AuthError>(&outcome))
                                    qCInfo(lcAuth).noquote() << "Account lookup failed:" << error->message;
                                done(outcome);
                            });
    };
    if (expiresWithin(kLookupTokenMargin))
        refresh(std::move(lookup));
    else
        lookup(std::nullopt);
}

void AuthClient::signOut()
{
    // Requests already sent are not cancelled here; a late refresh answer is discarded by its
    // session number in finishRefresh().
    m_session.reset();
    qCInfo(lcAuth) << "Signed out";
    reportState(false);
}

void AuthClient::setStateListener(std::function<void(bool)> listener)
{
    m_stateListener = std::move(listener);
    // States reported while no listener was attached are still queued, and a new listener receives
    // them in order.
    if (!m_pendingStates.isEmpty() && !m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &AuthClient::deliverStates, Qt::QueuedConnection);
    }
}

void AuthClient::idToken(bool forceRefresh, TokenDone done)
{
    if (!m_session) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(notSignedIn()); }, Qt::QueuedConnection);
        return;
    }
    if (!forceRefresh && !expiresWithin(kFirestoreTokenMargin)) {
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                // The token is read when the event runs, not when it was queued, since the session
                // may have ended or been replaced in between.
                if (m_session)
                    done(m_session->idToken);
                else
                    done(notSignedIn());
            },
            Qt::QueuedConnection);
        return;
    }
    // The refresh reports only success or failure; the token itself is taken from the session
    // afterwards.
    refresh([this, done = std::move(done)](std::optional<AuthError> error) {
        if (error)
            done(*error);
        else if (m_session)
            done(m_session->idToken);
        else
            done(notSignedIn());
    });
}

// The variant for callers that cannot wait: it starts no refresh and returns nothing once the
// token is within the margin of its expiry.
std::optional<QString> AuthClient::currentIdToken() const
{
    if (!m_session || expiresWithin(kFirestoreTokenMargin))
        return std::nullopt;
    return m_session->idToken;
}

void AuthClient::startSession(const IssuedTokens &tokens)
{
    // The count goes up with each sign-in and is not reset by a sign-out, so numbers start at 1
    // and a new session cannot be mistaken for an earlier one.
    m_session = Session{tokens.idToken, tokens.refreshToken, m_clock().addSecs(tokens.expiresInSeconds),
                        ++m_sessionCount, tokens.userId};
    reportState(true);
}

bool AuthClient::expiresWithin(std::chrono::seconds margin) const
{
    // With a lifetime of 3600 s and a margin of 300 s this turns true 3300 s after the token was
    // stamped. No session counts as expired.
    return !m_session || m_clock().addSecs(margin.count()) >= m_session->expiresAt;
}

// Needs a session, which is read without a check below; both callers test for one first.
void AuthClient::refresh(std::function<void(std::optional<AuthError>)> done)
{
    m_refreshWaiters.append(std::move(done));
    if (m_refreshWaiters.size() > 1)
        return; // one refresh is already on its way and answers every waiter
    // The number travels with the request, so that finishRefresh() can tell whether the answer
    // still belongs to the present session.
    const quint64 sessionNumber = m_session->number;
    RefreshRequest::send(
        m_network, m_endpoints, m_options, m_session->refreshToken, this,
        [this, sessionNumber](const RefreshRequest::Outcome &outcome) { finishRefresh(sessionNumber, outcome); });
}

void AuthClient::finishRefresh(quint64 sessionNumber, const RefreshRequest::Outcome &outcome)
{
    // The list is emptied before any waiter is called, so a waiter that asks for another refresh
    // starts a new request instead of joining this finished one.
    const auto waiters = std::exchange(m_refreshWaiters, {});
    std::optional<AuthError> error;
    if (!m_session || m_session->number != sessionNumber) {
        // Signed out (and maybe in again) meanwhile: the answer is for a session that is gone.
        if (!m_session)
            error = notSignedIn();
    } else if (const auto *tokens = std::get_if<IssuedTokens>(&outcome)) {
        m_session->idToken = tokens->idToken;
        // The refresh token is replaced along with the ID token, and the next refresh sends the
        // new one.
        m_session->refreshToken = tokens->refreshToken;
        m_session->expiresAt = m_clock().addSecs(tokens->expiresInSeconds);
        qCInfo(lcAuth) << "ID token refreshed";
    } else if (const auto *refused = std::get_if<RefreshRequest::Refused>(&outcome)) {
        qCWarning(lcAuth).noquote() << "Token refresh refused, signing out:" << refused->error.message;
        error = refused->error;
        // A refusal ends the session, while the other failures below keep it, so that a later call
        // can try again with the same refresh token.
        m_session.reset();
        reportState(false);
    } else {
        error = std::get<AuthError>(outcome);
        qCWarning(lcAuth).noquote() << "Token refresh failed:" << error->message;
    }
    // Called last, when the session is already updated or gone, because the waiters read m_session
    // themselves.
    for (const auto &waiter : waiters)
        waiter(error);
}

void AuthClient::reportState(bool signedIn)
{
    m_pendingStates.append(signedIn);
    // One queued event delivers the whole list, so a second is not posted while one is waiting.
    // Without a listener the state stays in the list until setStateListener().
    if (m_stateListener && !m_deliveryQueued) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(this, &AuthClient::deliverStates, Qt::QueuedConnection);
    }
}

void AuthClient::deliverStates()
{
    // Cleared before the loop, so that a state reported from within the listener can queue a
    // delivery again; if this loop gets to that state first, the later event finds an empty list.
    m_deliveryQueued = false;
    while (m_stateListener && !m_pendingStates.isEmpty()) {
        const bool signedIn = m_pendingStates.takeFirst();
        // The listener may replace itself; call the one attached now.
        auto listener = m_stateListener;
        // The call runs on the copy, so replacing m_stateListener meanwhile does not destroy the
        // function being executed.
        listener(signedIn);
    }
}

} // namespace larkboard
