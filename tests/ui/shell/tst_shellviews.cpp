#include "EmulatorAccounts.h"
#include "LiveContext.h"
#include "app/MainReferences.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QStyleHints>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("shell-views-pass");

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("LARKBOARD_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(100);
    window->grabWindow().save(folder + u'/' + name);
}

/// The program's root view with real controllers: services against the emulators, the start-up
/// steps of the program, and MyApp in a real window sized like the control strip.
struct Shell
{
    explicit Shell(const QString &authHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"))
    {
        Settings settings = validTestSettings();
        const auto error = live.start(settings);
        if (error)
            qFatal("%s", qPrintable(*error));
        live.context->services().settings.authEmulatorHost = authHost;
        LoginController::loadRememberedCredentials(live.store, live.secrets);
        references = std::make_unique<MainReferences>(*live.context);
        LoginController &login = references->loginController();
        login.onCreateListener();
        references->controlPanelController();
        live.windowPlugin.answer(WindowInformation{ScreenGeometry{QRectF(0, 0, 1920, 1080), 1.0}, {}});

        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("avatarUrl"), QUrl(QStringLiteral("https://avatar.invalid/a.jpg"))}});
        engine.load(QUrl(QStringLiteral("qrc:/Larkboard/qml/MyApp.qml")));
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window)
            qFatal("MyApp did not load");
        window->resize(266, 1080);
        window->show();
    }

    [[nodiscard]] QString content() const
    {
        QQuickItem *loader = findItem(window->contentItem(), QStringLiteral("content"));
        auto *item = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->objectName() : QString();
    }

    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }

    void click(const QString &name) const
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target));
    }

    LoginController &login() { return references->loginController(); }
    WindowsSizeController &windowController() { return references->_menuController(); }

    LiveContext live;
    std::unique_ptr<MainReferences> references;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

void signInFromTheView(Shell &shell, const QString &email)
{
    QQuickItem *user = shell.item(QStringLiteral("userName"));
    QQuickItem *password = shell.item(QStringLiteral("password"));
    QVERIFY(user && password);
    user->setProperty("text", email);
    password->setProperty("text", kPassword);
    shell.click(QStringLiteral("signIn"));
}

} // namespace

/// The root view's choice of content and the user bar's actions, with real controllers.
class TestShellViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"));
    }

    void contentFollowsWindowStateAndLoginStatus()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        saveScreenshot(shell.window, QStringLiteral("sign-in-view.png"));

        signInFromTheView(shell, email);
        QTRY_COMPARE(shell.content(), QStringLiteral("controlView"));
        QCOMPARE(shell.login().loginStatus(), QStringLiteral("Loged"));

        // The logo: start square 150 ms later, then the start view; not remembered, so the start
        // view's click leads to the sign-in view.
        shell.click(QStringLiteral("logo"));
        QTRY_COMPARE(shell.content(), QStringLiteral("startView"));
        QCOMPARE(shell.windowController().currentWindowsState(), QStringLiteral("ONSTART"));
        shell.window->resize(49, 49);
        saveScreenshot(shell.window, QStringLiteral("start-square.png"));
        shell.click(QStringLiteral("startPicture"));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
    }

    void userBarMenuActions()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        QQuickItem *remember = shell.item(QStringLiteral("remember"));
        QVERIFY(remember);
        QTest::mouseClick(shell.window, Qt::LeftButton, {}, centreOf(remember));
        // A second click within the double-click interval would arrive as a double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        signInFromTheView(shell, email);
        QTRY_COMPARE(shell.content(), QStringLiteral("controlView"));
        QVERIFY(shell.login().hasRememberedCredentials());

        auto &panel = shell.live.context->registry().lookup<ControlPanelController>();
        panel.setCurrentMenu(QStringLiteral("Lark"));

        // "Thông tin": the notice, and nothing else changes.
        QObject *menu = shell.window->findChild<QObject *>(QStringLiteral("accountMenu"));
        QVERIFY(menu);
        shell.click(QStringLiteral("avatar"));
        QTRY_VERIFY(menu->property("opened").toBool());
        shell.click(QStringLiteral("info"));
        QObject *notice = shell.window->findChild<QObject *>(QStringLiteral("notice"));
        QVERIFY(notice);
        QTRY_VERIFY(notice->property("visible").toBool());
        QCOMPARE(notice->property("title").toString(), QStringLiteral("Đang phát triển"));
        QCOMPARE(notice->property("message").toString(), QStringLiteral("Chức năng đang trong giai đoạn phát triển"));
        QCOMPARE(panel.currentMenu(), QStringLiteral("Lark"));
        QCOMPARE(shell.content(), QStringLiteral("controlView"));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->property("visible").toBool(), 5000); // gone after 3 s

        // "Đăng xuất": the panel closes, the credentials are forgotten, the sign-in view returns.
        shell.click(QStringLiteral("avatar"));
        QTRY_VERIFY(menu->property("opened").toBool());
        shell.click(QStringLiteral("signOut"));
        QCOMPARE(panel.currentMenu(), QStringLiteral("none"));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        QVERIFY(!shell.login().hasRememberedCredentials());
    }

    void loadingViewWhileTheAutomaticSignInWaits()
    {
        // An authentication service that accepts the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Shell waiting(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        QTRY_COMPARE(waiting.content(), QStringLiteral("loginScreen"));
        // Remembered credentials make the start view's click sign in by itself.
        waiting.login().rememberCredentials(uniqueEmail(QStringLiteral("sales")), kPassword);
        waiting.login().loginBackground();
        QCOMPARE(waiting.login().loginStatus(), QStringLiteral("Loading"));
        QTRY_COMPARE(waiting.content(), QStringLiteral("loadingView"));
        saveScreenshot(waiting.window, QStringLiteral("loading-view.png"));
        waiting.login().forgetCredentials();
    }
};

QTEST_MAIN(TestShellViews)
#include "tst_shellviews.moc"
