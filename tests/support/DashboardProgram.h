#pragma once

// The dashboard as the program shows it, for the UI tests and the benchmark: the registered
// controllers of one run against the real sales-history service and Auth emulator named by the
// environment, a recording window plugin, a hand-set clock, and a window holding the root view's
// dashboard box.

#include "RecordingWindowPlugin.h"
#include "TestContext.h"
#include "app/ProgramServices.h"
#include "controllers/DateTimeController.h"
#include "controllers/LoginController.h"
#include "controllers/MenuController.h"
#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "platform/KeyValueStore.h"
#include "platform/SalesHistoryClient.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "runtime/AppContext.h"
#include "runtime/Notices.h"

#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace larkboard::test {

/// The screen of the test display; its height gives heightUnit = 1080 / 1.1.
inline constexpr QRectF DashboardScreen{0, 0, 1920, 1080};

inline QString requiredEnvironment(const char *name)
{
    const QString value = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
    if (value.isEmpty())
        qFatal("%s is not set: run this program through CTest, which starts the services", name);
    return value;
}

/// A window as wide as the root view's dashboard box while a panel is open, holding that box.
inline const QByteArray DashboardWindow = R"(
import QtQuick
import QtQuick.Controls
import Larkboard

ApplicationWindow {
    readonly property real u: WindowsSizeController.heightUnit
    readonly property real r: WindowsSizeController.scaleFactor
    x: 0
    y: 0
    width: 0.7245 * u / r
    height: 1.1 * u
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Theme.page
    DashboardBox {
        sizeUnit: u / r
        height: parent.height
    }
}
)";

/// One run: services, registered controllers and the dashboard window.
class DashboardProgram
{
public:
    DashboardProgram()
        : store(directory.filePath(QStringLiteral("larkboard.json")))
        , programServices(dashboardSettings(), ProgramServices::Given{store, windowPlugin, clock, &secrets},
                          ProgramServices::Options{.desktopNotifier = false})
    {
        (void)store.open();
        const QString authHost
            = QProcessEnvironment::systemEnvironment().value(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"));
        if (!authHost.isEmpty())
            auth.initialize(QStringLiteral("test-key"), authHost);
        context = programServices.makeContext();

        // Start-up's order: the login controller brings the window and product controllers.
        ControllerRegistry &registry = context->registry();
        login = &registry.obtain(std::make_unique<LoginController>(*context));
        window = &registry.lookup<WindowsSizeController>();
        products = &registry.lookup<ProductItemController>();
        history = &registry.obtain(std::make_unique<DateTimeController>(*context));
        panel = &registry.obtain(std::make_unique<ControlPanelController>(*context));
        windowPlugin.answer({ScreenGeometry{DashboardScreen, 1.0}, {}});
    }

    DashboardProgram(const DashboardProgram &) = delete;
    DashboardProgram &operator=(const DashboardProgram &) = delete;

    ~DashboardProgram()
    {
        engine.reset();
        context.reset();
    }

    /// Loads the dashboard window; nothing when it did not load.
    QQuickWindow *show()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(DashboardWindow);
        if (engine->rootObjects().size() != 1)
            return nullptr;
        return qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    }

    /// The test settings with the sales service the environment names.
    static Settings dashboardSettings()
    {
        Settings settings = validTestSettings();
        settings.salesHost = requiredEnvironment("LARKBOARD_TEST_SALES_HOST");
        settings.salesPort = requiredEnvironment("LARKBOARD_TEST_SALES_PORT").toInt();
        settings.salesToken = requiredEnvironment("LARKBOARD_SALES_TOKEN");
        return settings;
    }

    /// What a card click does 200 ms after widening the window.
    void open(const QString &product)
    {
        panel->setCurrentMenu(product);
        history->fetchData(panel->currentMenu());
    }

    QTemporaryDir directory;
    KeyValueStore store;
    RecordingWindowPlugin windowPlugin;
    ManualClock clock;
    SecretStore secrets;
    ProgramServices programServices;
    QNetworkAccessManager &network = programServices.network();
    AuthClient &auth = *programServices.auth();
    Notices &notices = *programServices.notices();
    SalesHistoryClient &salesHistory = programServices.salesHistory();
    std::unique_ptr<AppContext> context;
    LoginController *login = nullptr;
    WindowsSizeController *window = nullptr;
    ProductItemController *products = nullptr;
    DateTimeController *history = nullptr;
    ControlPanelController *panel = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace larkboard::test
