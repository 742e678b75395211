#include "EmulatorAccounts.h"
#include "ShellHarness.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QQuickStyle>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("shell-views-pass");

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

        signInFromTheView(shell, email, kPassword);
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
        signInFromTheView(shell, email, kPassword);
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
