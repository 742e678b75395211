#include "Startup.h"

#include "AppContext.h"
#include "Autostart.h"
#include "ConsoleLog.h"
#include "FirstRun.h"
#include "MainReferences.h"
#include "Notices.h"
#include "PlatformReports.h"
#include "RendererChoice.h"
#include "SingleInstance.h"
#include "app/SalesEndpoint.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/SalesHistoryClient.h"
#include "platform/SecretStore.h"
#include "platform/WindowPlugin.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"
#include "trace/StartupTrace.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

namespace larkboard {
namespace {

constexpr int kExitBadSettings = 2;
constexpr int kExitStoreFailed = 1;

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
        std::fputs(
            qPrintable(parser.helpText().replace(QStringLiteral("[options]"),
                                                 QStringLiteral("[--config FILE] [--settings] [--autostart on|off]"))),
            stdout);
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

// Wayland does not let a client place its window, and every shape of ours is anchored to the
// screen's edge, so prefer X11 (XWayland) unless the user chose a platform.
void preferPositionableWindows(const QProcessEnvironment &env)
{
    if (env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return;
    if (env.contains(QStringLiteral("WAYLAND_DISPLAY")) && env.contains(QStringLiteral("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// The first frame, and the first frame that shows a product's total. With the threaded render
// loop these signals come on the render thread: a frame counts only once it has synchronised
// with the scene after the change.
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
    QObject::connect(&products, &ProductItemController::saleDataLarkChanged, &window, totalChanged);
    QObject::connect(&products, &ProductItemController::saleDataLarkSChanged, &window, totalChanged);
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
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

int runApplication(int argc, char *argv[])
{
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitNow)
        return *commandLine.exitNow;

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (commandLine.autostart) {
        const AutostartOutcome outcome
            = setAutostart(*commandLine.autostart, env, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                           commandLine.configPath);
        if (outcome.exitStatus == 0) {
            std::fputs(qPrintable(outcome.message + u'\n'), stdout);
            std::fflush(stdout);
        } else {
            printError(outcome.message);
        }
        return outcome.exitStatus;
    }
    const QString settingsPath = Settings::resolvePath(commandLine.configPath, env);
    auto loaded = Settings::load(settingsPath, env);
    traceStartup(StartupStep::SettingsRead);
    const bool settingsRefused = std::holds_alternative<SettingsError>(loaded);
    if (settingsRefused)
        printError(std::get<SettingsError>(loaded).message());
    // Started from a desktop menu nobody reads standard error: with a display, a window explains
    // the problem and offers the settings form.
    const bool setUp = settingsRefused || commandLine.openSettings;
    if (setUp && !hasDisplay(env)) {
        if (commandLine.openSettings)
            printError(QStringLiteral("larkboard: --settings opens a window and needs a display"));
        return kExitBadSettings;
    }

    // Initialise the toolkit first, so that file locations and the screen can be used. The
    // renderer is chosen before any window, the setup window included.
    preferPositionableWindows(env);
    const RendererChoice renderer = chooseRenderer(preferredRenderer(loaded, settingsPath), env);
    applyRenderer(renderer);
    QGuiApplication::setApplicationName(QStringLiteral("larkboard"));
    QGuiApplication::setApplicationVersion(QStringLiteral(LARKBOARD_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("larkboard"));
    QGuiApplication app(argc, argv);
    traceStartup(StartupStep::ApplicationReady);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (setUp) {
        // The setup window is drawn by the chosen renderer too: its line comes before the window.
        reportRenderer(renderer);
        auto chosen = runSettingsWindow(settingsPath, env, commandLine.openSettings);
        if (!chosen)
            return settingsRefused ? kExitBadSettings : 0;
        loaded = std::move(*chosen);
    }

    // One strip per desktop session: a second start shows the first one's window and ends.
    SingleInstance instance(env);
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Raised:
        printError(QStringLiteral("larkboard: already running in this desktop session; its window was brought "
                                  "to the front"));
        return 0;
    case SingleInstance::Claim::NoAnswer:
        printError(QStringLiteral("larkboard: another instance holds this desktop session (%1) but does not "
                                  "answer; not starting a second one")
                       .arg(instance.where()));
        return 1;
    }
    // Said after the claim, so that a second start says nothing but its one line; once per run.
    if (!setUp)
        reportRenderer(renderer);

    // The root view is compiled on the QML engine's loader thread while the store and the keyring
    // are read and the services built here; it is first built, as before, once the controllers
    // have started (below).
    QQmlApplicationEngine engine;
    // The QML module lives in the resources at :/Larkboard.
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QUrl rootView(QStringLiteral("qrc:/Larkboard/qml/MyApp.qml"));
    const QQmlComponent compilingRootView(&engine, rootView, QQmlComponent::Asynchronous);

    // Open the store and the remembered password and wait for both: nothing else runs before.
    KeyValueStore store(KeyValueStore::defaultFilePath());
    reportStoreWriteFailures(store);
    if (const auto error = store.open()) {
        consoleLine(*error);
        printError(QStringLiteral("larkboard: ") + *error);
        if (hasDisplay(env))
            runStoreProblemWindow(store.filePath(), QStringLiteral("larkboard: ") + *error);
        return kExitStoreFailed;
    }
    traceStartup(StartupStep::StoreRead);
    SecretStore secrets;
    LoginController::loadRememberedCredentials(store, secrets);
    traceStartup(StartupStep::KeyringRead);

    Settings settings = std::get<Settings>(std::move(loaded));
    SystemClock clock;
    QNetworkAccessManager network;
    ScreenWindowPlugin windowPlugin;
    AuthClient auth(network);
    FirestoreClient firestore(auth, settings.projectId, settings.firestoreEmulatorHost);
    // A remembered account signs in by itself and the product documents are watched right after:
    // the connection to Firestore is opened meanwhile, ready when the first ID token is.
    if (LoginController::hasRememberedUserName(store))
        firestore.connectAhead();
    SalesHistoryClient salesHistory(network, salesServiceEndpoint(settings));
    Notices notices{nullptr};
    PlatformServices services{std::move(settings), &store, &windowPlugin, &clock, &network};
    services.auth = &auth;
    services.firestore = &firestore;
    services.secrets = &secrets;
    services.notices = &notices;
    services.salesHistory = &salesHistory;
    AppContext context(std::move(services));
    MainReferences references(context);

    // The shell is attached now and first built once the controllers are started.
    engine.setInitialProperties({{QStringLiteral("avatarUrl"), context.services().settings.avatarUrl}});

    {
        // Asked for synchronously, the loader finishes the compilation begun above (waiting for it
        // if need be), so that the build below happens at once, as the start-up order wants.
        const QQmlComponent compiled(&engine, rootView, QQmlComponent::PreferSynchronous);
    }

    // A failed step ends the sequence there; what was registered stays and the window still opens.
    if (const auto error = runControllerStartup(references))
        consoleLine(*error);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(rootView);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    traceStartup(StartupStep::QmlEngineReady);
    traceFirstFrames(*window, references.productItemController());
    windowPlugin.attachWindow(window);
    instance.setWindow(window);
    windowPlugin.showWhenPlaced();

    const int status = QGuiApplication::exec();
    store.waitForWrites();
    return status;
}

} // namespace larkboard
