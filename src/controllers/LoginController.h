#pragma once

#include "runtime/Controller.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace larkboard {

class AppContext;
class AuthClient;
class KeyValueStore;
class Notices;
class ProductItemController;
class SecretStore;
class SignInRetry;
class WindowsSizeController;
struct Settings;

/// The account side: sign-in and sign-out through Firebase Authentication, remembered credentials,
/// the login status that chooses between the sign-in, loading and control views, and the
/// administrator flag. The registered instance follows the sign-in state; the sign-in view and the
/// user bar make private instances, which share the client, the stores and the window controller.
class LoginController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString loginStatus READ loginStatus NOTIFY loginStatusChanged)
    Q_PROPERTY(bool isRemember READ isRemember WRITE setIsRemember NOTIFY isRememberChanged)
    Q_PROPERTY(bool isAdmination READ isAdmination NOTIFY isAdminationChanged)
    /// The signed-in account's e-mail address: the one signed in with, as soon as the sign-in
    /// succeeds, then as the administrator check read it; empty while nobody is signed in. The
    /// user bar's avatar shows its initial and tells it to assistive tools.
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountEmailChanged)
    /// The automatic sign-in could not reach the service and will try again by itself: the
    /// remembered account, the loading state and the strip stay, and the views say that the
    /// program is waiting for the network.
    Q_PROPERTY(bool waitingForNetwork READ waitingForNetwork NOTIFY waitingForNetworkChanged)
    /// While loading: the strip shows the remembered account's last known figures, marked not
    /// live, because the sign-in was not answered at once.
    Q_PROPERTY(bool lastFiguresShown READ lastFiguresShown NOTIFY lastFiguresShownChanged)

public:
    static inline const QString NoLoged = QStringLiteral("NoLoged");
    static inline const QString Loading = QStringLiteral("Loading");
    static inline const QString Loged = QStringLiteral("Loged");
    static inline const QString WaitingForNetworkText = QStringLiteral("Đang chờ mạng…");
    /// How long a sign-in may take before the last known figures are shown instead of the
    /// loading view.
    static constexpr std::chrono::milliseconds kLastFiguresAfter{300};

    /// A private instance, as the views construct one.
    explicit LoginController(QObject *parent = nullptr);
    explicit LoginController(AppContext &context, QObject *parent = nullptr);

    /// Start-up, once per run, on the registered instance.
    Q_INVOKABLE void onCreateListener();
    Q_INVOKABLE void signIn(const QString &email, const QString &password);
    Q_INVOKABLE void loginBackground();
    Q_INVOKABLE void signOutBackground();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void checkAdmin();

    /// The sign-in view's remember box: flips isRemember and logs the new state.
    Q_INVOKABLE void toggleRemember();
    /// The sign-in view's button: logs the user name (never the password), signs in with the texts
    /// exactly as typed, and remembers or forgets them whatever the outcome.
    Q_INVOKABLE void signInFromForm(const QString &userName, const QString &password);

    /// The user name under "userName" and the password in the secure store.
    Q_INVOKABLE void rememberCredentials(const QString &userName, const QString &password);
    Q_INVOKABLE void forgetCredentials();
    [[nodiscard]] Q_INVOKABLE bool hasRememberedCredentials() const;

    [[nodiscard]] QString loginStatus() const { return m_loginStatus; }
    [[nodiscard]] bool isRemember() const { return m_isRemember; }
    [[nodiscard]] bool isAdmination() const { return m_isAdmination; }
    [[nodiscard]] QString accountEmail() const { return m_accountEmail; }
    [[nodiscard]] bool waitingForNetwork() const { return m_waitingForNetwork; }
    [[nodiscard]] bool lastFiguresShown() const { return m_lastFiguresShown; }
    void setIsRemember(bool remember);

    /// Whether an e-mail address is an administrator's: its first five characters are the prefix.
    [[nodiscard]] static bool isAdministratorEmail(const QString &email, const QString &prefix);

    /// Start-up step 2: a password left in an old store file moves to the secure store, and
    /// leaves the file only once the secure store has confirmed it. Then the remembered password
    /// is read. Returns nothing; problems are logged and nothing is lost.
    static void loadRememberedCredentials(KeyValueStore &store, SecretStore &secrets);
    /// Whether the store names a remembered user, so that an automatic sign-in is likely to follow.
    [[nodiscard]] static bool hasRememberedUserName(const KeyValueStore &store);
    /// Whether the start-up will sign in by itself: a remembered user whose password was read
    /// (after loadRememberedCredentials).
    [[nodiscard]] static bool willSignInAutomatically(const KeyValueStore &store, const SecretStore &secrets);

signals:
    void loginStatusChanged();
    void isRememberChanged();
    void isAdminationChanged();
    void accountEmailChanged();
    void waitingForNetworkChanged();
    void lastFiguresShownChanged();

private:
    struct Remembered
    {
        QString userName;
        QString password;
    };

    [[nodiscard]] std::optional<Remembered> remembered() const;
    void setLoginStatus(const QString &status);
    void setAccountEmail(const QString &email);
    void setAdmination(bool admin);
    void dropAdministratorFlag();
    /// Applies a change to this instance and to the registered one the views read.
    void withViewsInstance(const std::function<void(LoginController &)> &change);
    void onSignInState(bool signedIn);
    void startAutomaticSignIn(const Remembered &credentials);
    void signInWith(const QString &email, const QString &password, bool automatic);
    /// A transient failure of the automatic sign-in: try again after a pause, or when the
    /// network is back.
    void retryAutomaticSignIn();
    /// Whatever automatic sign-in waited or was on its way is no longer wanted.
    void stopAutomaticRetries();
    void setWaitingForNetwork(bool waiting);
    /// Shows the last known figures if the automatic sign-in is still unanswered.
    void showLastFigures();
    void setLastFiguresShown(bool shown);

    AppContext &m_context;
    const Settings &m_settings;
    KeyValueStore &m_store;
    SecretStore &m_secrets;
    AuthClient &m_auth;
    Notices &m_notices;
    WindowsSizeController &m_window;
    ProductItemController &m_products;

    QString m_loginStatus = NoLoged;
    bool m_isRemember = false;
    bool m_isAdmination = false;
    /// The sign-in session the last account lookup answered for (0: none yet).
    quint64 m_adminSession = 0;
    QString m_accountEmail;
    bool m_adminCheckRunning = false;
    bool m_waitingForNetwork = false;
    bool m_lastFiguresShown = false;
    QTimer m_lastFiguresSoon;
    /// Numbers the automatic sign-ins, so that the answer to one that is no longer wanted is
    /// dropped.
    quint64 m_automaticAttempt = 0;
    /// Present on the registered instance once the automatic sign-in has had to wait.
    SignInRetry *m_retry = nullptr;
};

} // namespace larkboard
