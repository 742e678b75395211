#include "LoginController.h"

#include "ProductItem.h"
#include "WindowsSizeController.h"
#include "platform/KeyValueStore.h"
#include "platform/Logging.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/SignInRetry.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"
#include "runtime/Notices.h"

#include <QPointer>

namespace larkboard {
namespace {

const QString kUserNameKey = QStringLiteral("userName");
const QString kOldPasswordKey = QStringLiteral("passWord");
constexpr int kLoginFailNoticeMs = 2000;

} // namespace

LoginController::LoginController(QObject *parent)
    : LoginController(AppContext::current(), parent)
{
}

LoginController::LoginController(AppContext &context, QObject *parent)
    : m_context(context)
    , m_settings(context.services().settings)
    , m_store(*context.services().store)
    , m_secrets(*context.services().secrets)
    , m_auth(*context.services().auth)
    , m_notices(*context.services().notices)
    // The window controller must be registered before the product controller looks it up.
    , m_window(context.registry().obtain(std::make_unique<WindowsSizeController>(context)))
    , m_products(context.registry().obtain(std::make_unique<ProductItemController>(context)))
{
    setParent(parent);
    m_lastFiguresSoon.setSingleShot(true);
    m_lastFiguresSoon.setInterval(kLastFiguresAfter);
    connect(&m_lastFiguresSoon, &QTimer::timeout, this, &LoginController::showLastFigures);
}

void LoginController::loadRememberedCredentials(KeyValueStore &store, SecretStore &secrets)
{
    const QString userName = store.read(kUserNameKey).toString();
    const QJsonValue oldPassword = store.read(kOldPasswordKey);
    if (oldPassword.isString() && !userName.isEmpty()) {
        if (const auto error = secrets.storeAndWait(userName, oldPassword.toString())) {
            // Keep it where it is: losing the password would be worse than leaving it a while longer.
            qCWarning(lcLogin).noquote() << "the password of the old store file could not be moved to the keyring:"
                                         << *error;
        } else {
            store.remove(kOldPasswordKey);
        }
    } else if (store.contains(kOldPasswordKey)) {
        // Without a user name the password can never be used, and it lies in the clear.
        qCWarning(lcLogin).noquote() << "the old store file held a password without a user name; it is removed from"
                                     << store.filePath();
        store.remove(kOldPasswordKey);
    }
    if (!userName.isEmpty()) {
        if (const auto error = secrets.load(userName))
            qCWarning(lcLogin).noquote() << "the remembered password could not be read:" << *error;
    }
    // Earlier versions stored the password of an empty user name; no sign-in can use it.
    secrets.remove(QString());
}

bool LoginController::hasRememberedUserName(const KeyValueStore &store)
{
    return !store.read(kUserNameKey).toString().isEmpty();
}

bool LoginController::willSignInAutomatically(const KeyValueStore &store, const SecretStore &secrets)
{
    const QString userName = store.read(kUserNameKey).toString();
    return !userName.isEmpty() && secrets.secret(userName).has_value();
}

std::optional<LoginController::Remembered> LoginController::remembered() const
{
    const QString userName = m_store.read(kUserNameKey).toString();
    if (userName.isEmpty())
        return std::nullopt;
    const std::optional<QString> password = m_secrets.secret(userName);
    if (!password)
        return std::nullopt;
    return Remembered{userName, *password};
}

bool LoginController::hasRememberedCredentials() const
{
    return remembered().has_value();
}

void LoginController::rememberCredentials(const QString &userName, const QString &password)
{
    if (userName.isEmpty()) {
        // Nothing to remember a password for: the credentials end up forgotten, as they would be
        // with an empty name, without a secret stored under an empty key.
        forgetCredentials();
        return;
    }
    const QString previous = m_store.read(kUserNameKey).toString();
    if (!previous.isEmpty() && previous != userName)
        m_secrets.remove(previous);
    m_store.write(kUserNameKey, userName);
    m_secrets.store(userName, password);
}

void LoginController::forgetCredentials()
{
    const QString userName = m_store.read(kUserNameKey).toString();
    m_store.remove(kUserNameKey);
    if (!userName.isEmpty())
        m_secrets.remove(userName);
}

void LoginController::onCreateListener()
{
    m_window.toControlling();
    if (!m_auth.initialize(m_settings.apiKey, m_settings.authEmulatorHost)) {
        qCWarning(lcLogin) << "the Firebase client was already initialised; onCreateListener runs once per run";
        return;
    }
    if (const auto credentials = remembered())
        startAutomaticSignIn(*credentials);
    // The stream queues what happened before this, so the automatic sign-in's outcome still arrives.
    m_auth.setStateListener([self = QPointer(this)](bool signedIn) {
        if (self)
            self->onSignInState(signedIn);
    });
}

void LoginController::onSignInState(bool signedIn)
{
    // Signed in, or signed out on purpose: no earlier automatic sign-in is to be tried again.
    stopAutomaticRetries();
    // The flag belongs to the session whose account lookup set it: signed out, or signed in anew
    // and not yet looked up, nobody is an administrator.
    if (m_auth.sessionNumber() != m_adminSession)
        setAdmination(false);
    m_lastFiguresSoon.stop();
    if (signedIn) {
        setLoginStatus(Loged);
        // The control view stays as it is: only its figures turn live.
        setLastFiguresShown(false);
        m_window.toControlling();
        m_products.followAccount(m_accountEmail);
        m_products.onStartListner();
        return;
    }
    m_products.stopListeners();
    setAccountEmail({});
    if (hasRememberedCredentials()) {
        setLoginStatus(Loged);
        setLastFiguresShown(false);
        m_window.toStarting();
    } else {
        // Nobody will sign in by themselves: nothing of the account stays on this machine.
        m_products.forgetLastFigures();
        setLoginStatus(NoLoged);
        setLastFiguresShown(false);
        m_window.toControlling();
    }
}

void LoginController::signIn(const QString &email, const QString &password)
{
    signInWith(email, password, false);
}

void LoginController::startAutomaticSignIn(const Remembered &credentials)
{
    // A new start: a retry still waiting would only repeat it.
    if (m_retry)
        m_retry->reset();
    signInWith(credentials.userName, credentials.password, true);
    setLoginStatus(Loading);
    // Shown only if the sign-in is not answered at once; a healthy start never sees them.
    if (!m_lastFiguresShown && m_products.loadLastFigures(credentials.userName))
        m_lastFiguresSoon.start();
}

void LoginController::showLastFigures()
{
    if (m_loginStatus != Loading || m_auth.isSignedIn() || m_lastFiguresShown)
        return;
    if (m_products.showLastFigures())
        setLastFiguresShown(true);
}

void LoginController::setLastFiguresShown(bool shown)
{
    if (shown == m_lastFiguresShown)
        return;
    m_lastFiguresShown = shown;
    emit lastFiguresShownChanged();
}

void LoginController::signInWith(const QString &email, const QString &password, bool automatic)
{
    setLoginStatus(Loading);
    const quint64 attempt = automatic ? ++m_automaticAttempt : 0;
    m_auth.signIn(email, password, [self = QPointer(this), automatic, attempt, email](std::optional<AuthError> error) {
        if (!self)
            return;
        if (automatic && attempt != self->m_automaticAttempt && error)
            return; // given up on meanwhile (signed out, or another sign-in started)
        if (!error) {
            // The avatar shows the account at once; the lookup that follows confirms the address
            // as the server keeps it (in lower case).
            if (self->m_auth.isSignedIn())
                self->withViewsInstance([&email](LoginController &login) { login.setAccountEmail(email.toLower()); });
            return;
        }
        if (automatic && classifySignInFailure(*error) == SignInFailure::Transient) {
            // The network is not there yet (a session that starts before its Wi-Fi): the
            // remembered account stays, and so do the loading state and the strip.
            self->retryAutomaticSignIn();
            self->m_lastFiguresSoon.stop();
            self->showLastFigures();
            return;
        }
        self->m_notices.show(QStringLiteral("Login fail"), error->message, kLoginFailNoticeMs);
        // An automatic sign-in that fails must not leave the loading view up for good: back to
        // the sign-in view, with the credentials still remembered.
        if (automatic) {
            self->stopAutomaticRetries();
            self->m_lastFiguresSoon.stop();
            self->setLoginStatus(NoLoged);
            self->setLastFiguresShown(false);
            self->m_products.dropLastFigures();
        }
    });
}

void LoginController::retryAutomaticSignIn()
{
    if (!m_retry)
        m_retry = new SignInRetry({}, this);
    setWaitingForNetwork(true);
    const auto [host, port] = m_auth.signInAddress();
    m_retry->schedule(
        [this] {
            if (const auto credentials = remembered())
                signInWith(credentials->userName, credentials->password, true);
            else
                stopAutomaticRetries();
        },
        host, port);
}

void LoginController::stopAutomaticRetries()
{
    ++m_automaticAttempt;
    if (m_retry)
        m_retry->reset();
    setWaitingForNetwork(false);
}

void LoginController::setWaitingForNetwork(bool waiting)
{
    if (waiting == m_waitingForNetwork)
        return;
    m_waitingForNetwork = waiting;
    emit waitingForNetworkChanged();
}

void LoginController::loginBackground()
{
    m_window.toControlling();
    if (const auto credentials = remembered()) {
        startAutomaticSignIn(*credentials);
        return;
    }
    // The keyring could not be read at start-up (it may start after the program): ask it again.
    const QString userName = m_store.read(kUserNameKey).toString();
    if (userName.isEmpty() || !m_secrets.readFailed(userName))
        return;
    m_secrets.retryRead(userName, [self = QPointer(this), userName](const std::optional<QString> &) {
        if (!self || self->m_store.read(kUserNameKey).toString() != userName)
            return;
        if (const auto credentials = self->remembered())
            self->startAutomaticSignIn(*credentials);
    });
}

void LoginController::withViewsInstance(const std::function<void(LoginController &)> &change)
{
    // The views read the registered instance; the sign-in view and the user bar act through
    // private ones.
    change(*this);
    if (auto *registered = m_context.registry().tryLookup<LoginController>(); registered && registered != this)
        change(*registered);
}

void LoginController::dropAdministratorFlag()
{
    // At once, not when the sign-out is reported: no view drawn meanwhile may offer the
    // administrator's controls.
    withViewsInstance([](LoginController &login) { login.setAdmination(false); });
}

void LoginController::signOutBackground()
{
    dropAdministratorFlag();
    m_window.toStarting();
    m_auth.signOut();
}

void LoginController::signOut()
{
    dropAdministratorFlag();
    forgetCredentials();
    // At once, not only when the sign-out is reported: the program may end before then.
    m_products.forgetLastFigures();
    m_auth.signOut();
}

void LoginController::checkAdmin()
{
    // Every production of the control view asks; one lookup at a time answers them all.
    if (m_adminCheckRunning)
        return;
    m_adminCheckRunning = true;
    const quint64 session = m_auth.sessionNumber();
    m_auth.fetchAccountEmail([self = QPointer(this), session](std::variant<QString, AuthError> result) {
        if (!self)
            return;
        self->m_adminCheckRunning = false;
        if (self->m_auth.sessionNumber() != session) {
            // The account changed while the lookup was on its way: its answer says nothing about
            // the present account, whose own check may have been turned away meanwhile.
            if (self->m_auth.isSignedIn())
                self->checkAdmin();
            return;
        }
        self->m_adminSession = session;
        if (const auto *error = std::get_if<AuthError>(&result)) {
            consoleLine(QStringLiteral("Check login failed: ") + error->message);
            // Not knowing is not being one: the target manager stays hidden until a lookup says so.
            self->setAdmination(false);
            return;
        }
        const QString email = std::get<QString>(result);
        consoleLine(QStringLiteral("Check login: ") + email);
        self->setAccountEmail(email);
        self->setAdmination(isAdministratorEmail(email, self->m_settings.adminPrefix));
    });
}

void LoginController::setAdmination(bool admin)
{
    if (admin == m_isAdmination)
        return;
    m_isAdmination = admin;
    emit isAdminationChanged();
}

void LoginController::setAccountEmail(const QString &email)
{
    if (email == m_accountEmail)
        return;
    m_accountEmail = email;
    emit accountEmailChanged();
}

void LoginController::toggleRemember()
{
    setIsRemember(!m_isRemember);
    consoleLine(m_isRemember ? QStringLiteral("true") : QStringLiteral("false"));
}

void LoginController::signInFromForm(const QString &userName, const QString &password)
{
    const QString flag = m_isRemember ? QStringLiteral("true") : QStringLiteral("false");
    consoleLine(QStringLiteral("Username: ") + userName + QStringLiteral(" isRemember: ") + flag);
    signIn(userName, password);
    if (m_isRemember) {
        consoleLine(QStringLiteral("into Loged"));
        rememberCredentials(userName, password);
    } else {
        consoleLine(QStringLiteral("into NoLoged"));
        forgetCredentials();
    }
}

bool LoginController::isAdministratorEmail(const QString &email, const QString &prefix)
{
    return email.size() >= 5 && prefix.size() == 5 && email.left(5) == prefix;
}

void LoginController::setIsRemember(bool remember)
{
    if (m_isRemember == remember)
        return;
    m_isRemember = remember;
    emit isRememberChanged();
}

void LoginController::setLoginStatus(const QString &status)
{
    if (m_loginStatus == status)
        return;
    m_loginStatus = status;
    emit loginStatusChanged();
}

} // namespace larkboard
