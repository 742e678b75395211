#include "Startup.h"

#include "Autostart.h"
#include "FirstRun.h"
#include "MainReferences.h"
#include "PlatformChoice.h"
#include "PlatformReports.h"
#include "ProgramServices.h"
#include "RendererChoice.h"
#include "SingleInstance.h"
#include "platform/AccountCache.h"
#include "platform/Clock.h"
#include "platform/DesktopNotifications.h"
#include "platform/KeyValueStore.h"
#include "platform/Logging.h"
#include "platform/NetworkProxy.h"
#include "platform/SecretStore.h"
#include "platform/WindowPlugin.h"
#include "platform/firebase/FirestoreModule.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"
#include "trace/StartupTrace.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

namespace larkboard {
namespace {

constexpr int kExitBadSettings = 2;
constexpr int kExitStoreFailed = 1;
/// A part of the program's installation is missing or from another build.
constexpr int kExitInstallationBroken = 1;

void printError(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

struct CommandLine
{
    QString configPath;
    bool openSettings = false;
    /// --autostart on (true) or off (false): write or remove the login entry, then end.
    std::optional<bool> autostart;
    std::optional<int> exitNow;
};

// Parsed before the toolkit starts, so --help and --version work without a display.
CommandLine parseCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Larkboard: live sales of Lark and LarkS at the edge of the screen."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read the settings from FILE instead of LARKBOARD_CONFIG or "
                                                   "~/.config/larkboard/larkboard.conf."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Open the settings form for the settings file."));
    const QCommandLineOption autostart(QStringLiteral("autostart"),
                                       QStringLiteral("Start at login (on) or not (off): writes or removes "
                                                      "~/.config/autostart/larkboard.desktop, then exits."),
                                       QStringLiteral("on|off"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(config);
    parser.addOption(settings);
    parser.addOption(autostart);

    CommandLine result;
    if (!parser.parse(arguments)) {
        printError(QStringLiteral("larkboard: %1\nTry 'larkboard --help'.").arg(parser.errorText()));
        result.exitNow = kExitBadSettings;
    } else if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("larkboard: unexpected argument \"%1\"\nTry 'larkboard --help'.")
                       .arg(parser.positionalArguments().constFirst()));
        result.exitNow = kExitBadSettings;
    } else if (parser.isSet(help)) {
        // Without a QCoreApplication the parser cannot know the program's name and writes a
        // placeholder; name it as it was called, as other commands' help does.
        const QString called = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), called.isEmpty() ? QStringLiteral("larkboard") : called);
        text.replace(QStringLiteral("[options]"), QStringLiteral("[--config FILE] [--settings] [--autostart on|off]"));
        std::fputs(qPrintable(text), stdout);
        result.exitNow = 0;
    } else if (parser.isSet(version)) {
        std::printf("larkboard %s\n", LARKBOARD_VERSION);
        result.exitNow = 0;
    } else if (parser.isSet(autostart)) {
        const QString value = parser.value(autostart);
        if (value == QStringLiteral("on") || value == QStringLiteral("off")) {
            result.autostart = value == QStringLiteral("on");
        } else {
            printError(QStringLiteral("larkboard: --autostart takes \"on\" or \"off\", not \"%1\"\n"
                                      "Try 'larkboard --help'.")
                           .arg(value));
            result.exitNow = kExitBadSettings;
        }
    }
    result.configPath = parser.value(config);
    result.openSettings = parser.isSet(settings);
    return result;
}

// The first frame, and the first frame that shows a product's first total, whatever its value
// (a first total of 0 changes no property). With the threaded render loop these signals come on
// the render thread: a frame counts only once it has synchronised with the scene after the
// snapshot.
void traceFirstFrames(QQuickWindow &window, ProductItemController &products)
{
    if (!startupTraceEnabled())
        return;
    enum Painting : int { NoTotal, TotalChanged, TotalSynchronised };
    auto painting = std::make_shared<std::atomic<int>>(NoTotal);
    const auto totalChanged = [painting] {
        int expected = NoTotal;
        painting->compare_exchange_strong(expected, TotalChanged);
    };
    QObject::connect(&products, &ProductItemController::snapshotApplied, &window, totalChanged);
    QObject::connect(
        &window, &QQuickWindow::afterSynchronizing, &window,
        [painting] {
            int expected = TotalChanged;
            painting->compare_exchange_strong(expected, TotalSynchronised);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [painting] {
            traceStartup(StartupStep::FirstFrame);
            if (painting->load() == TotalSynchronised)
                traceStartup(StartupStep::FirstTotalPainted);
        },
        Qt::DirectConnection);
    // The same for the kept figures of a start that could not sign in at once.
    auto keptPainting = std::make_shared<std::atomic<int>>(NoTotal);
    QObject::connect(&products, &ProductItemController::lastFiguresApplied, &window, [keptPainting] {
        int expected = NoTotal;
        keptPainting->compare_exchange_strong(expected, TotalChanged);
    });
    QObject::connect(
        &window, &QQuickWindow::afterSynchronizing, &window,
        [keptPainting] {
            int expected = TotalChanged;
            keptPainting->compare_exchange_strong(expected, TotalSynchronised);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [keptPainting] {
            if (keptPainting->load() == TotalSynchronised)
                traceStartup(StartupStep::LastFiguresPainted);
        },
        Qt::DirectConnection);
}

} // namespace

std::optional<QString> runControllerStartup(MainReferences &references)
{
    try {
        // Constructing the login controller registers the window controller (whose start asks
        // the plugin for the screen's geometry) and the product controller, in that order.
        LoginController &login = references.loginController();
        // Only an administrator's session writes targets; the security rules check it again.
        references.productItemController().setAdminCheck([&login] { return login.isAdmination(); });
        login.onCreateListener();
        DateTimeController &history = references.dateTimeController();
        ControlPanelController &panel = references.controlPanelController();
        history.fetchData(panel.currentMenu());
        // After the start-up controllers, whose order is fixed: it only watches what they show,
        // and nothing it watches can arrive before the event loop runs.
        references.notificationController();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

namespace {

/// `--autostart on|off`: writes or removes the login entry and says so; the run ends there.
int changeAutostart(bool on, const QString &configPath, const QProcessEnvironment &env)
{
    const AutostartOutcome outcome
        = setAutostart(on, env, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), configPath);
    if (outcome.exitStatus == 0) {
        std::fputs(qPrintable(outcome.message + u'\n'), stdout);
        std::fflush(stdout);
    } else {
        printError(outcome.message);
    }
    return outcome.exitStatus;
}

/// The settings file as read, and whether the setup window comes before anything else.
struct LoadedSettings
{
    QString path;
    std::variant<Settings, SettingsError> loaded;
    bool refused = false;
    /// Refused settings, or --settings.
    bool setUp = false;
};

LoadedSettings loadSettings(const CommandLine &commandLine, const QProcessEnvironment &env)
{
    const QString path = Settings::resolvePath(commandLine.configPath, env);
    LoadedSettings result{path, Settings::load(path, env)};
    traceStartup(StartupStep::SettingsRead);
    result.refused = std::holds_alternative<SettingsError>(result.loaded);
    if (result.refused)
        printError(std::get<SettingsError>(result.loaded).message());
    result.setUp = result.refused || commandLine.openSettings;
    return result;
}

// Started from a desktop menu nobody reads standard error: with a display, a window explains
// the problem and offers the settings form. Without one the run ends here.
std::optional<int> refuseSetupWithoutDisplay(const LoadedSettings &settings, const CommandLine &commandLine,
                                             const QProcessEnvironment &env)
{
    if (!settings.setUp || hasDisplay(env))
        return std::nullopt;
    if (commandLine.openSettings)
        printError(QStringLiteral("larkboard: --settings opens a window and needs a display"));
    return kExitBadSettings;
}

struct Toolkit
{
    RendererChoice renderer;
    std::unique_ptr<QGuiApplication> app;
};

// Initialise the toolkit first, so that file locations and the screen can be used. The renderer
// is chosen before any window, the setup window included.
Toolkit makeToolkit(int &argc, char *argv[], const LoadedSettings &settings, const QProcessEnvironment &env)
{
    applyPlatform(choosePlatform(env, systemPlatformProbes()));
    Toolkit toolkit{chooseRenderer(preferredRenderer(settings.loaded, settings.path), env), nullptr};
    applyRenderer(toolkit.renderer);
    QGuiApplication::setApplicationName(QStringLiteral("larkboard"));
    QGuiApplication::setApplicationVersion(QStringLiteral(LARKBOARD_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("larkboard"));
    toolkit.app = std::make_unique<QGuiApplication>(argc, argv);
    traceStartup(StartupStep::ApplicationReady);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return toolkit;
}

// One strip per desktop session: a second start shows the first one's window and ends. The
// session is claimed before any settings are written, so that `--settings` while the program
// runs opens the running program's own form (whose saving it then applies) instead of writing a
// file the running program would never read again. The exit status when this start ends here.
std::optional<int> claimSession(SingleInstance &instance, const CommandLine &commandLine)
{
    const auto request
        = commandLine.openSettings ? SingleInstance::Request::OpenSettings : SingleInstance::Request::Show;
    switch (instance.claim(request)) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Raised:
        printError(request == SingleInstance::Request::OpenSettings
                       ? QStringLiteral("larkboard: already running in this desktop session; its settings form was "
                                        "opened there")
                       : QStringLiteral("larkboard: already running in this desktop session; its window was brought "
                                        "to the front"));
        return 0;
    case SingleInstance::Claim::NoAnswer:
        printError(QStringLiteral("larkboard: another instance holds this desktop session (%1) but does not "
                                  "answer; not starting a second one")
                       .arg(instance.where()));
        return 1;
    }
    return std::nullopt;
}

/// Runs the setup window when it is due, and says which renderer draws. The exit status when the
/// setup window ends the run; otherwise `settings` holds settings that passed every check.
std::optional<int> settleSettings(LoadedSettings &settings, const RendererChoice &renderer,
                                  const CommandLine &commandLine, const QProcessEnvironment &env)
{
    if (settings.setUp) {
        // The setup window is drawn by the chosen renderer too: its line comes before the window.
        reportRenderer(renderer);
        auto chosen = runSettingsWindow(settings.path, env, commandLine.openSettings);
        if (!chosen)
            return settings.refused ? kExitBadSettings : 0;
        settings.loaded = std::move(*chosen);
    } else {
        // Said after the claim, so that a second start says nothing but its one line; once per run.
        reportRenderer(renderer);
    }
    return std::nullopt;
}

// The root view is compiled on the QML engine's loader thread while the store and the keyring
// are read and the services built; it is first built, as before, once the controllers have
// started. Its views are files of their own, which it does not compile with it: the one shown
// first is compiled beside it once the keyring tells which, and the signed-in view once the first
// frame is out, ready for the sign-in's answer.
struct RootView
{
    RootView()
    {
        // The QML module lives in the resources at :/Larkboard.
        engine.addImportPath(QStringLiteral("qrc:/"));
        compiling = std::make_unique<QQmlComponent>(&engine, url, QQmlComponent::Asynchronous);
    }

    /// Starts compiling one of the root view's views (a path beside MyApp.qml) on the loader
    /// thread; the view finds it compiled, or waits for the rest, when it is shown. `compiled` is
    /// traced once it is.
    void compileAhead(const QString &view, std::optional<StartupStep> compiled = std::nullopt)
    {
        auto &component = ahead.emplace_back(
            std::make_unique<QQmlComponent>(&engine, url.resolved(QUrl(view)), QQmlComponent::Asynchronous));
        // Compiled before (shown already), it is ready at once.
        if (compiled && component->isReady())
            traceStartup(*compiled);
        QObject::connect(component.get(), &QQmlComponent::statusChanged, component.get(),
                         [component = component.get(), compiled](QQmlComponent::Status status) {
                             if (status == QQmlComponent::Ready && compiled)
                                 traceStartup(*compiled);
                             // Shown, the view will say the same; a wrong path would go unnoticed.
                             if (status == QQmlComponent::Error)
                                 qWarning().noquote() << component->errorString();
                         });
    }

    QQmlApplicationEngine engine;
    const QUrl url{QStringLiteral("qrc:/Larkboard/qml/MyApp.qml")};
    std::unique_ptr<QQmlComponent> compiling;
    std::vector<std::unique_ptr<QQmlComponent>> ahead;
};

/// Opens the store and waits for it: nothing else runs before. The exit status when it cannot be
/// used, after saying why (in a window too, with a display).
std::optional<int> openStore(KeyValueStore &store, const QProcessEnvironment &env)
{
    reportStoreWriteFailures(store);
    if (const auto error = store.open()) {
        consoleLine(*error);
        printError(QStringLiteral("larkboard: ") + *error);
        if (hasDisplay(env))
            runStoreProblemWindow(store.filePath(), QStringLiteral("larkboard: ") + *error);
        return kExitStoreFailed;
    }
    traceStartup(StartupStep::StoreRead);
    return std::nullopt;
}

/// Reads the remembered password and waits for it, like the store. A remembered account shows
/// the loading view first, anyone else the sign-in view: that one is compiled now.
void readKeyring(KeyValueStore &store, SecretStore &secrets, RootView &view)
{
    LoginController::loadRememberedCredentials(store, secrets);
    traceStartup(StartupStep::KeyringRead);
    view.compileAhead(LoginController::willSignInAutomatically(store, secrets)
                          ? QStringLiteral("screens/LoadingView.qml")
                          : QStringLiteral("screens/LoginScreen.qml"));
}

// Every connection follows one proxy choice, the Firestore stream's as Qt's requests'.
ProxyRules applyProxySetting(const Settings &settings, const QProcessEnvironment &env)
{
    ProxyRules proxies(ProxySetting::parse(settings.proxy).value_or(ProxySetting{}), env);
    if (!proxies.problem().isEmpty())
        qCWarning(lcNetwork).noquote() << proxies.problem();
    QNetworkProxyFactory::setApplicationProxyFactory(new RulesProxyFactory(proxies));
    return proxies;
}

/// Says that a part of the installation is broken, and how to mend it.
void reportBrokenInstallation(const QString &error)
{
    consoleLine(error);
    printError(QStringLiteral("larkboard: %1 (reinstalling the program should mend it)").arg(error));
}

/// The exit status when the Firestore module is not where the program expects it: without it
/// nothing could be watched, so the program says so before any window opens.
std::optional<int> checkFirestoreModule(const QString &modulePath)
{
    if (QFileInfo(modulePath).isFile())
        return std::nullopt;
    reportBrokenInstallation(QStringLiteral("the Firestore module %1 is missing").arg(modulePath));
    return kExitInstallationBroken;
}

/// Firestore from its module, opened once the root view has compiled (startControllers). A module
/// that is there but cannot be loaded ends the run from the event loop.
FirestoreFactory firestoreFromModule(const QString &modulePath, OpeningFirestore *&made)
{
    return [modulePath, &made](IdTokenSource &tokens, const QString &projectId, const QString &emulatorHost) {
        auto firestore
            = std::make_unique<OpeningFirestore>(modulePath, tokens, projectId, emulatorHost, [](const QString &error) {
                  reportBrokenInstallation(error);
                  QCoreApplication::exit(kExitInstallationBroken);
              });
        made = firestore.get();
        return firestore;
    };
}

std::unique_ptr<ProgramServices> assembleServices(Settings settings, FirestoreFactory firestore, KeyValueStore &store,
                                                  SecretStore &secrets, ScreenWindowPlugin &windowPlugin, Clock &clock,
                                                  const QProcessEnvironment &env)
{
    ProxyRules proxies = applyProxySetting(settings, env);
    windowPlugin.chooseScreen(settings.screen);
    auto services = std::make_unique<ProgramServices>(
        std::move(settings), ProgramServices::Given{store, windowPlugin, clock, &secrets},
        ProgramServices::Options{.firestore = std::move(firestore),
                                 .proxies = std::move(proxies),
                                 .cacheFolder = AccountCache::defaultFolder(env)});
    // A remembered account signs in by itself and the product documents are watched right after:
    // the connection to Firestore is opened meanwhile, ready when the first ID token is. Without
    // a password to sign in with (none remembered, a locked keyring) nothing would use it.
    if (LoginController::willSignInAutomatically(store, secrets))
        services->firestore()->connectAhead();
    QObject::connect(services->notifier(), &DesktopNotifier::unavailable, [](const QString &reason) {
        printError(QStringLiteral("larkboard: no desktop notifications (%1); the strip alone tells reached "
                                  "targets and lost connections")
                       .arg(reason));
    });
    return services;
}

void startControllers(RootView &view, MainReferences &references, AppContext &context, OpeningFirestore &firestore)
{
    // The shell is attached now and first built once the controllers are started.
    view.engine.setInitialProperties({{QStringLiteral("avatarUrl"), context.services().settings.avatarUrl}});

    {
        // Asked for synchronously, the loader finishes the compilation begun above (waiting for it
        // if need be), so that the build below happens at once, as the start-up order wants.
        const QQmlComponent compiled(&view.engine, view.url, QQmlComponent::PreferSynchronous);
    }

    // A failed step ends the sequence there; what was registered stays and the window still opens.
    if (const auto error = runControllerStartup(references)) {
        consoleLine(*error);
    } else {
        // Signed out (an automatic sign-in that failed, say), nothing watches the documents: a
        // connection opened ahead would only idle until the server drops it.
        LoginController &login = references.loginController();
        QObject::connect(&login, &LoginController::loginStatusChanged, &login, [&firestore, &login] {
            if (login.loginStatus() == LoginController::NoLoged)
                firestore.closeIdleConnection();
        });
    }
}

/// Builds the root view; its window, or null when it did not build.
QQuickWindow *buildView(RootView &view, QGuiApplication &app)
{
    QObject::connect(
        &view.engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    view.engine.load(view.url);
    if (view.engine.rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(view.engine.rootObjects().constFirst());
    if (!window)
        return nullptr;
    traceStartup(StartupStep::QmlEngineReady);
    return window;
}

void showWindow(QQuickWindow &window, RootView &view, MainReferences &references, ScreenWindowPlugin &windowPlugin,
                SingleInstance &instance, OpeningFirestore &firestore)
{
    // Once the first frame is out: loaded earlier, the module would hold up the first frame (the
    // dynamic loader's lock and the machine's cores are the view's until then). Anything that needs
    // Firestore sooner opens it itself. The signed-in view compiles meanwhile, on the loader thread.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [firstFrame, &firestore, &view] {
            // Frames swapped before this call ran are queued behind it.
            if (!QObject::disconnect(*firstFrame))
                return;
            firestore.startOpening();
            view.compileAhead(QStringLiteral("screens/ControlView.qml"), StartupStep::SignedInViewCompiled);
        },
        Qt::QueuedConnection);
    // The dashboard, which a click on a card opens, compiles once the first figures are in.
    ProductItemController &products = references.productItemController();
    auto firstFigures = std::make_shared<QMetaObject::Connection>();
    *firstFigures
        = QObject::connect(&products, &ProductItemController::snapshotApplied, &window, [firstFigures, &view] {
              QObject::disconnect(*firstFigures);
              view.compileAhead(QStringLiteral("screens/DetailScreen.qml"));
          });
    traceFirstFrames(window, products);
    windowPlugin.attachWindow(&window);
    instance.setWindow(&window);
    windowPlugin.showWhenPlaced();
}

// `larkboard --settings` started while this program runs: the form opens here. What it saves
// feeds every part of the program, so a save starts the program afresh with it.
class SettingsOnRequest
{
public:
    SettingsOnRequest(SingleInstance &instance, QGuiApplication &app, QString settingsPath,
                      const QProcessEnvironment &env, bool &restart)
        : m_app(app)
        , m_settingsPath(std::move(settingsPath))
        , m_env(env)
        , m_restart(restart)
        , m_quitOnLastWindowClosed(QGuiApplication::quitOnLastWindowClosed())
    {
        QObject::connect(&instance, &SingleInstance::settingsRequested, &app, [this] { open(); });
    }

private:
    void open()
    {
        if (m_engine) {
            for (QObject *root : m_engine->rootObjects()) {
                if (auto *formWindow = qobject_cast<QWindow *>(root)) {
                    formWindow->raise();
                    formWindow->requestActivate();
                }
            }
            return;
        }
        m_form = std::make_unique<SettingsForm>(m_settingsPath, m_env);
        m_session = std::make_unique<SetupSession>(QStringLiteral("form"), m_settingsPath, QStringList(), m_form.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(m_session.get())}});
        // Closing the form is not closing the program, whatever the strip shows meanwhile.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(
            m_session.get(), &SetupSession::finished, &m_app, [this] { finished(); }, Qt::QueuedConnection);
        m_engine->load(QUrl(QStringLiteral("qrc:/Larkboard/qml/screens/SetupWindow.qml")));
    }

    void finished()
    {
        if (m_session->saved()) {
            consoleLine(QStringLiteral("settings saved: starting again with them"));
            m_restart = true;
            QCoreApplication::exit(0);
            return;
        }
        m_engine.reset();
        m_session.reset();
        m_form.reset();
        QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
    }

    QGuiApplication &m_app;
    QString m_settingsPath;
    QProcessEnvironment m_env;
    bool &m_restart;
    bool m_quitOnLastWindowClosed;
    std::unique_ptr<SettingsForm> m_form;
    std::unique_ptr<SetupSession> m_session;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

/// The event loop, then the store's last writes.
int run(KeyValueStore &store)
{
    const int status = QGuiApplication::exec();
    store.waitForWrites();
    return status;
}

/// One run of the program. `restart` is set when the settings form of the running program saved
/// new settings, which take effect in a fresh start.
int runOnce(int argc, char *argv[], bool &restart)
{
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitNow)
        return *commandLine.exitNow;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (commandLine.autostart)
        return changeAutostart(*commandLine.autostart, commandLine.configPath, env);

    LoadedSettings settings = loadSettings(commandLine, env);
    if (const auto status = refuseSetupWithoutDisplay(settings, commandLine, env))
        return *status;
    const Toolkit toolkit = makeToolkit(argc, argv, settings, env);
    SingleInstance instance(env);
    if (const auto status = claimSession(instance, commandLine))
        return *status;
    if (const auto status = settleSettings(settings, toolkit.renderer, commandLine, env))
        return *status;

    const QString firestoreModule = FirestoreModule::programPath();
    if (const auto status = checkFirestoreModule(firestoreModule))
        return *status;

    RootView view;
    KeyValueStore store(KeyValueStore::defaultFilePath());
    if (const auto status = openStore(store, env))
        return *status;
    SecretStore secrets;
    readKeyring(store, secrets, view);

    SystemClock clock;
    ScreenWindowPlugin windowPlugin;
    OpeningFirestore *firestore = nullptr;
    const auto services
        = assembleServices(std::get<Settings>(std::move(settings.loaded)),
                           firestoreFromModule(firestoreModule, firestore), store, secrets, windowPlugin, clock, env);
    AppContext context(services->platform());
    MainReferences references(context);
    startControllers(view, references, context, *firestore);

    QQuickWindow *window = buildView(view, *toolkit.app);
    if (!window)
        return 1;
    showWindow(*window, view, references, windowPlugin, instance, *firestore);
    SettingsOnRequest settingsForm(instance, *toolkit.app, settings.path, env, restart);
    return run(store);
}

// Everything of the run before is closed (the store written, the session let go); the same
// program starts again in this process with the same command line, less the request for the form.
// Returns only when it could not.
int startAgain(std::vector<std::string> &given)
{
    std::vector<char *> arguments;
    for (std::string &argument : given) {
        if (argument != "--settings")
            arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv("/proc/self/exe", arguments.data());
    printError(QStringLiteral("larkboard: cannot start again with the new settings: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

} // namespace

int runApplication(int argc, char *argv[])
{
    // The command line as given, for a start afresh: the toolkit takes its own options out of argv.
    std::vector<std::string> given(argv, argv + argc);
    bool restart = false;
    const int status = runOnce(argc, argv, restart);
    return restart ? startAgain(given) : status;
}

} // namespace larkboard
