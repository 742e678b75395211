#include "ConsoleCapture.h"
#include "EmulatorAccounts.h"
#include "ShellHarness.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("shell-views-pass");

/// The texts of the entries a menu shows now.
QStringList shownEntries(QObject *menu)
{
    QStringList texts;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        if (entry && entry->isVisible() && entry->height() > 0)
            texts.append(entry->property("text").toString());
    }
    return texts;
}

/// The sign-in view shown, exposed and laid out, ready for clicks.
void waitForSignInView(Shell &shell)
{
    QVERIFY(QTest::qWaitForWindowExposed(shell.window));
    QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
    QTest::qWait(200);
}

/// Waits out the double-click interval, so that the next click is a click of its own.
void pauseBetweenClicks()
{
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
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
        // A click before the window is shown reaches nothing.
        waitForSignInView(shell);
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

    void signInViewTickBox_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::newRow("the box itself") << QStringLiteral("rememberBox");
        QTest::newRow("the row") << QStringLiteral("remember");
    }

    void signInViewTickBox()
    {
        QFETCH(QString, clicked);
        Shell shell;
        waitForSignInView(shell);
        QQuickItem *box = shell.item(QStringLiteral("remember"));
        QVERIFY(box);
        QVERIFY(!box->property("checked").toBool());
        // The label on the left, the tick at the right end, apart.
        QQuickItem *tick = shell.item(QStringLiteral("rememberBox"));
        auto *label = box->property("contentItem").value<QQuickItem *>();
        QVERIFY(tick && label);
        const QRectF row = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF tickArea = tick->mapRectToScene(QRectF(0, 0, tick->width(), tick->height()));
        const QPointF labelStart = label->mapToScene(QPointF(0, 0));
        QVERIFY2(tickArea.right() <= row.right() && tickArea.right() >= row.right() - 16,
                 qPrintable(QStringLiteral("tick at %1..%2 of a row %3..%4")
                                .arg(tickArea.left())
                                .arg(tickArea.right())
                                .arg(row.left())
                                .arg(row.right())));
        QCOMPARE(labelStart.x(), row.left());
        QVERIFY(labelStart.x() + label->property("contentWidth").toReal() < tickArea.left());
        ConsoleCapture console;
        const QRegularExpression remembered(QStringLiteral("^(true|false)$"));

        // One click is one toggle, wherever on the row it lands, and the tick shows it.
        shell.click(clicked);
        QTRY_VERIFY(box->property("checked").toBool());
        QCOMPARE(console.lines.filter(remembered), QStringList{QStringLiteral("true")});
        pauseBetweenClicks();
        shell.click(clicked);
        QTRY_VERIFY(!box->property("checked").toBool());
        QCOMPARE(console.lines.filter(remembered), (QStringList{QStringLiteral("true"), QStringLiteral("false")}));
    }

    void failedSignInShowsTheNoticeOverTheView_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("secret");
        QTest::newRow("wrong password") << uniqueEmail(QStringLiteral("sales")) << QStringLiteral("not-the-password");
        QTest::newRow("both fields empty") << QString() << QString();
    }

    void failedSignInShowsTheNoticeOverTheView()
    {
        QFETCH(QString, email);
        QFETCH(QString, secret);
        if (!email.isEmpty())
            QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        waitForSignInView(shell);
        QObject *notice = shell.window->findChild<QObject *>(QStringLiteral("notice"));
        QVERIFY(notice);

        signInFromTheView(shell, email, secret);
        // The root view's notice, not merely the request for one: shown, with the service's reason.
        QTRY_VERIFY(notice->property("visible").toBool());
        QCOMPARE(notice->property("title").toString(), QStringLiteral("Login fail"));
        QVERIFY(!notice->property("message").toString().isEmpty());
        // The sign-in view stays below it, with the texts as typed.
        QCOMPARE(shell.content(), QStringLiteral("loginScreen"));
        QCOMPARE(shell.item(QStringLiteral("userName"))->property("text").toString(), email);
        QCOMPARE(shell.login().loginStatus(), QStringLiteral("NoLoged"));
        saveScreenshot(shell.window, QStringLiteral("sign-in-failed.png"));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->property("visible").toBool(), 5000); // gone after 2 s
    }

    void enterInTheFieldsDoesNothing()
    {
        Shell shell;
        waitForSignInView(shell);
        shell.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(shell.window));
        ConsoleCapture console;
        QObject *notice = shell.window->findChild<QObject *>(QStringLiteral("notice"));
        QVERIFY(notice);
        for (const QString &field : {QStringLiteral("userName"), QStringLiteral("password")}) {
            shell.click(field);
            QTRY_VERIFY(shell.item(field)->hasActiveFocus());
            for (const char character : QByteArrayLiteral("sales@larkboard.test"))
                QTest::keyClick(shell.window, character);
            QCOMPARE(shell.item(field)->property("text").toString(), QStringLiteral("sales@larkboard.test"));
            QTest::keyClick(shell.window, Qt::Key_Return);
            QTest::keyClick(shell.window, Qt::Key_Enter);
        }
        // A sign-in would write its console line at once and fail with the notice soon after.
        QTest::qWait(1000);
        QCOMPARE(console.lines.filter(QStringLiteral("Username: ")), QStringList());
        QVERIFY(!notice->property("visible").toBool());
        QCOMPARE(shell.content(), QStringLiteral("loginScreen"));
        QCOMPARE(shell.login().loginStatus(), QStringLiteral("NoLoged"));
    }

    void fieldMenus_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("user name") << QStringLiteral("userName")
                                   << QStringList{QStringLiteral("Copy"), QStringLiteral("Cut"),
                                                  QStringLiteral("Paste"), QStringLiteral("Select all")};
        // What is typed as the password never leaves the field.
        QTest::newRow("password") << QStringLiteral("password")
                                  << QStringList{QStringLiteral("Paste"), QStringLiteral("Select all")};
    }

    void fieldMenus()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, entries);
        Shell shell;
        waitForSignInView(shell);
        QQuickItem *input = shell.item(field);
        QVERIFY(input);
        QTest::mouseClick(shell.window, Qt::RightButton, {}, centreOf(input));
        auto *menu = findNamed<QObject>(shell.window->contentItem(), field + QStringLiteral("Menu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(shownEntries(menu), entries);
    }

    void logoWithTheDashboardOpenKeepsTheCredentials()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        waitForSignInView(shell);
        shell.click(QStringLiteral("remember"));
        pauseBetweenClicks();
        signInFromTheView(shell, email, kPassword);
        QTRY_COMPARE(shell.content(), QStringLiteral("controlView"));
        auto &panel = shell.live.context->registry().lookup<ControlPanelController>();
        shell.windowController().toDetailing();
        panel.setCurrentMenu(QStringLiteral("Lark"));
        QTRY_VERIFY(shell.item(QStringLiteral("detailPage")));
        const qsizetype framesBefore = shell.live.windowPlugin.frames.size();

        // The click's own view goes at once (the window takes the start mode): the rest of its
        // handler still runs, closing the dashboard now and setting the start frame again later.
        shell.click(QStringLiteral("logo"));
        QCOMPARE(shell.content(), QStringLiteral("startView"));
        QCOMPARE(panel.currentMenu(), QStringLiteral("none"));
        QVERIFY(shell.live.windowPlugin.frames.size() > framesBefore);
        QCOMPARE(shell.live.windowPlugin.frames.constLast(), shell.windowController().startingFrame());
        QTRY_VERIFY(shell.live.windowPlugin.frames.size() >= framesBefore + 2);
        QCOMPARE(shell.live.windowPlugin.frames.constLast(), shell.windowController().startingFrame());
        QCOMPARE(shell.windowController().currentWindowsState(), QStringLiteral("ONSTART"));
        QVERIFY(shell.login().hasRememberedCredentials());

        // Back from the start view: signed in again without the sign-in view, no dashboard open.
        shell.window->resize(49, 49);
        QTest::qWait(200); // laid out for the small window before the click
        ConsoleCapture console;
        shell.click(QStringLiteral("startPicture"));
        shell.window->resize(266, 1080);
        QTRY_COMPARE_WITH_TIMEOUT(shell.content(), QStringLiteral("controlView"), 15000);
        QVERIFY(!console.lines.contains(QStringLiteral("into NoLoged")));
        QCOMPARE(panel.currentMenu(), QStringLiteral("none"));
        QVERIFY(!shell.item(QStringLiteral("detailPage")));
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
