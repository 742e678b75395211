// Every view and dialog of the program brought up in one process with real controllers, each
// pictured into LARKBOARD_MATRIX_OUT/<view>.png. run_matrix.py runs this program once per renderer
// and scale and compares the pictures (compare_views); the picture's names are the matrix's rows.

#include "DashboardProgram.h"
#include "EmulatorAccounts.h"
#include "QuickItems.h"
#include "RememberedAccount.h"
#include "ShellHarness.h"
#include "TcpRelay.h"
#include "app/FirstRun.h"
#include "app/SettingsForm.h"
#include "controllers/StaleMark.h"
#include "controllers/TargetList.h"
#include "ui/BarChart.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QStyleHints>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <functional>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("view-matrix-pass");

/// The window's picture once two grabs in a row are the same (animations over), or the last
/// one after a few seconds (a busy indicator never rests).
QImage settledPicture(QQuickWindow *window)
{
    QImage last = window->grabWindow();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 4000) {
        QTest::qWait(60);
        QImage next = window->grabWindow();
        if (next == last)
            return next;
        last = std::move(next);
    }
    return last;
}

/// Saves the window's settled picture as <view>.png in the matrix's folder.
void picture(QQuickWindow *window, const QString &view)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString folder = qEnvironmentVariable("LARKBOARD_MATRIX_OUT");
    QVERIFY2(!folder.isEmpty(), "LARKBOARD_MATRIX_OUT is not set");
    QImage image = settledPicture(window);
    QVERIFY2(!image.isNull(), qPrintable(view));
    image.setDevicePixelRatio(1);
    QVERIFY2(image.save(QDir(folder).filePath(view + QStringLiteral(".png"))), qPrintable(view));
}

/// Waits out the double-click interval, so that the next click is a click of its own.
void pauseBetweenClicks()
{
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
}

/// A settings file every key of which passes, as the form loads it.
void writeValidSettings(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[firebase]\napiKey=MatrixTestKeyThatIsThirtyNineCharacters\nprojectId=demo-larkboard\n"
               "[products]\nlarkDocument=LarkDocument00000001\nlarkSDocument=LarkSDocument0000002\n"
               "[access]\nadminPrefix=chief\n[sales]\nhost=sales.example.com\nport=8080\ntoken=");
    file.write(QByteArray(512, 't'));
    file.write("\n[ui]\navatarUrl=https://avatar.invalid/a.jpg\n");
}

/// Stops the loading view's indicator: a spinning one is never at the same angle in two pictures,
/// so it is stopped (and fades out), and the view's logo and layout are what the pictures compare.
void stopBusyIndicator(QQuickItem *view)
{
    QVERIFY(view);
    const QList<QQuickItem *> items = view->findChildren<QQuickItem *>();
    const auto busy = std::find_if(items.cbegin(), items.cend(), [](const QQuickItem *candidate) {
        return QByteArray(candidate->metaObject()->className()).contains("BusyIndicator");
    });
    QVERIFY(busy != items.cend());
    (*busy)->setProperty("running", false);
}

/// A TCP server that takes connections and never answers: a peer that hangs.
class SilentServer
{
public:
    SilentServer()
    {
        if (!server.listen(QHostAddress::LocalHost))
            qFatal("no port for the silent server");
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                sockets.append(socket);
        });
    }

    /// Drops every connection: the waiting requests fail.
    void hangUp()
    {
        for (QTcpSocket *socket : std::as_const(sockets))
            socket->abort();
        qDeleteAll(sockets);
        sockets.clear();
        server.close();
    }

    QTcpServer server;
    QList<QTcpSocket *> sockets;
};

} // namespace

class TestViewMatrix : public QObject
{
    Q_OBJECT

private:
    /// The setup window for that session, pictured; then what `more` brings up in it.
    static void setupWindow(SetupSession &session, const QString &view,
                            const std::function<void(QQuickWindow *)> &more = {})
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&session)}});
        engine.load(QUrl(QStringLiteral("qrc:/Larkboard/qml/screens/SetupWindow.qml")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        picture(window, view);
        if (session.form() && session.page() != u"form") {
            session.openForm();
            picture(window, view + QStringLiteral("-form"));
        }
        if (more)
            more(window);
    }

    /// The settings form's screen choice with its list open: a drop-down drawn over the form.
    static void openScreenList(QQuickWindow *window)
    {
        // The field's text box and its drop-down share the key as their name; the drop-down shows.
        QQuickItem *choice = nullptr;
        for (QQuickItem *candidate : findAllNamed(window->contentItem(), QStringLiteral("ui/screen"))) {
            if (candidate->isVisible() && candidate->property("popup").isValid())
                choice = candidate;
        }
        QVERIFY(choice);
        // Focus scrolls the form to the choice, as it does for a keyboard user.
        choice->forceActiveFocus(Qt::TabFocusReason);
        auto *list = choice->property("popup").value<QObject *>();
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "open");
        QTRY_VERIFY(list->property("opened").toBool());
        picture(window, QStringLiteral("setup-form-screen-list"));
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"));
    }

    // The window shown when the program cannot start, and its settings form.
    void setupViews()
    {
        QTemporaryDir folder;
        const QProcessEnvironment env;
        const QString missing = folder.filePath(QStringLiteral("larkboard/larkboard.conf"));
        QStringList problems;
        for (const SettingsError &problem : Settings::problems(missing, env))
            problems.append(problem.localized());
        {
            SettingsForm form(missing, env);
            SetupSession session(QStringLiteral("settings"), missing, problems, &form);
            setupWindow(session, QStringLiteral("setup-settings"));
        }
        {
            const QString valid = folder.filePath(QStringLiteral("valid.conf"));
            writeValidSettings(valid);
            SettingsForm form(valid, env);
            QVERIFY(form.property("valid").toBool());
            SetupSession session(QStringLiteral("form"), valid, {}, &form);
            setupWindow(session, QStringLiteral("setup-form-valid"), openScreenList);
        }
        {
            SetupSession session(QStringLiteral("store"), folder.filePath(QStringLiteral("larkboard.json")),
                                 {QStringLiteral("larkboard: the store file cannot be parsed")}, nullptr);
            setupWindow(session, QStringLiteral("setup-store"));
        }
    }

    // The control strip of a signed-in session: sign-in, cards, menus, notices, start square.
    void stripViews()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        picture(shell.window, QStringLiteral("sign-in-empty"));

        QQuickItem *user = shell.item(QStringLiteral("userName"));
        QQuickItem *password = shell.item(QStringLiteral("password"));
        QVERIFY(user && password);
        user->setProperty("text", email);
        password->setProperty("text", QStringLiteral("not-the-password"));
        picture(shell.window, QStringLiteral("sign-in-filled"));

        shell.click(QStringLiteral("signIn"));
        QObject *notice = shell.window->findChild<QObject *>(QStringLiteral("notice"));
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->property("opened").toBool(), 20000);
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        picture(shell.window, QStringLiteral("sign-in-failed"));
        QMetaObject::invokeMethod(notice, "close");
        QTRY_VERIFY(!notice->property("visible").toBool());

        pauseBetweenClicks();
        password->setProperty("text", kPassword);
        shell.click(QStringLiteral("signIn"));
        QTRY_COMPARE_WITH_TIMEOUT(shell.content(), QStringLiteral("controlView"), 20000);
        // The avatar's letter comes with the account's address, a moment after the view.
        QTRY_VERIFY(shell.item(QStringLiteral("avatarLetter")));
        QTRY_VERIFY(!shell.item(QStringLiteral("avatarLetter"))->property("text").toString().isEmpty());
        picture(shell.window, QStringLiteral("strip"));

        // Both cards not live, confirmed last at a fixed time so that every run draws the same.
        auto &products = shell.live.context->registry().lookup<ProductItemController>();
        const QDateTime confirmed(QDate::currentDate(), QTime(9, 41));
        for (ProductFigures *figures : {products.lark(), products.larkS()})
            figures->setStale(true, StaleMark::describe(confirmed), confirmed);
        picture(shell.window, QStringLiteral("strip-not-live"));
        for (ProductFigures *figures : {products.lark(), products.larkS()})
            figures->setStale(false, QString());

        QObject *menu = shell.window->findChild<QObject *>(QStringLiteral("accountMenu"));
        QVERIFY(menu);
        pauseBetweenClicks();
        shell.click(QStringLiteral("avatar"));
        QTRY_VERIFY(menu->property("opened").toBool());
        picture(shell.window, QStringLiteral("strip-account-menu"));
        shell.click(QStringLiteral("info"));
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_VERIFY(notice->property("opened").toBool());
        picture(shell.window, QStringLiteral("strip-notice"));
        QMetaObject::invokeMethod(notice, "close");
        QTRY_VERIFY(!notice->property("visible").toBool());

        QObject *alert = shell.window->findChild<QObject *>(QStringLiteral("alert"));
        QVERIFY(alert);
        emit products.alertRequested(QStringLiteral("Đã đạt mục tiêu tuần này"), 250);
        QTRY_VERIFY(alert->property("opened").toBool());
        picture(shell.window, QStringLiteral("strip-alert"));
        QMetaObject::invokeMethod(alert, "close");
        QTRY_VERIFY(!alert->property("visible").toBool());

        pauseBetweenClicks();
        shell.click(QStringLiteral("logo"));
        QTRY_COMPARE(shell.content(), QStringLiteral("startView"));
        shell.window->resize(49, 49);
        picture(shell.window, QStringLiteral("start-square"));
    }

    // A session whose sign-in hangs: the loading view.
    void loadingView()
    {
        SilentServer auth;
        Shell shell(QStringLiteral("127.0.0.1:%1").arg(auth.server.serverPort()));
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        shell.login().signInFromForm(uniqueEmail(QStringLiteral("sales")), kPassword);
        QTRY_COMPARE(shell.content(), QStringLiteral("loadingView"));
        stopBusyIndicator(shell.item(QStringLiteral("loadingView")));
        picture(shell.window, QStringLiteral("loading"));
    }

    // A remembered account starting before the network is up: the loading view waiting for it,
    // and the same start with the figures an earlier run kept.
    void withoutNetworkViews()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        const QString refused = QStringLiteral("127.0.0.1:%1").arg(refusedPort());
        {
            QTemporaryDir home;
            const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
            QVERIFY(seedRememberedCredentials(storePath, email, kPassword));
            Shell shell(refused, storePath);
            QVERIFY(QTest::qWaitForWindowExposed(shell.window));
            QTRY_VERIFY(shell.login().waitingForNetwork());
            QTRY_COMPARE(shell.content(), QStringLiteral("loadingView"));
            stopBusyIndicator(shell.item(QStringLiteral("loadingView")));
            picture(shell.window, QStringLiteral("loading-waiting-for-network"));
        }
        {
            QTemporaryDir home;
            const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
            const QString cacheFolder = home.filePath(QStringLiteral("cache"));
            QVERIFY(seedRememberedCredentials(storePath, email, kPassword));
            // Confirmed at a fixed time of today, so that every run draws the same mark.
            QVERIFY(seedKeptFigures(cacheFolder, email, QDateTime(QDate::currentDate(), QTime(9, 41)), 4242, 1718));
            Shell shell(refused, storePath, cacheFolder);
            QVERIFY(QTest::qWaitForWindowExposed(shell.window));
            QTRY_VERIFY(shell.login().lastFiguresShown());
            QTRY_VERIFY(shell.login().waitingForNetwork());
            QTRY_COMPARE(shell.content(), QStringLiteral("controlView"));
            picture(shell.window, QStringLiteral("strip-kept-figures"));
        }
    }

    // The dashboard beside the strip, on a hand-set day, against the sales-history service.
    void dashboardViews()
    {
        DashboardProgram program;
        QQuickWindow *window = program.show();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto item = [window](const QString &name) { return findNamed(window->contentItem(), name); };
        const auto click = [window, &item](const QString &name) {
            QQuickItem *target = item(name);
            QVERIFY2(target, qPrintable(name));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target));
        };
        program.open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
        program.history->setStartDateText(QStringLiteral("2026/12/06"));
        program.history->setEndDateText(QStringLiteral("2026/12/12"));
        program.history->fetchData(QStringLiteral("Lark"));
        QTRY_VERIFY_WITH_TIMEOUT(!program.history->listData().isEmpty(), 15000);
        QTRY_VERIFY(!program.history->historyLoading());
        picture(window, QStringLiteral("dashboard"));

        auto *chart = findNamed<BarChart>(window->contentItem(), QStringLiteral("chart"));
        QVERIFY(chart);
        const QRectF bar = chart->categoryBar(2);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          chart->mapToScene(QPointF(bar.center().x(), bar.bottom() - 2)).toPoint());
        QTRY_COMPARE(chart->selectedCategory(), 2);
        picture(window, QStringLiteral("dashboard-selected-day"));

        program.history->setStartDateText(QStringLiteral("2026/01/01"));
        program.history->setEndDateText(QStringLiteral("2026/12/12"));
        program.history->fetchData(QStringLiteral("Lark"));
        QTRY_VERIFY_WITH_TIMEOUT(program.history->saleDataList().size() > 300, 15000);
        QTRY_VERIFY(!program.history->historyLoading());
        pauseBetweenClicks();
        click(QStringLiteral("grouping-Tuần"));
        picture(window, QStringLiteral("dashboard-by-week"));
        pauseBetweenClicks();
        click(QStringLiteral("grouping-Tháng"));
        picture(window, QStringLiteral("dashboard-by-month"));
        pauseBetweenClicks();
        click(QStringLiteral("grouping-Ngày"));
        program.history->setStartDateText(QStringLiteral("2026/12/06"));
        program.history->setEndDateText(QStringLiteral("2026/12/12"));
        program.history->fetchData(QStringLiteral("Lark"));
        QTRY_COMPARE_WITH_TIMEOUT(program.history->saleDataList().size(), 7, 15000);
        QTRY_VERIFY(!program.history->historyLoading());

        const auto openAndPicture = [&](const QString &control, const QString &popup, const QString &view) {
            pauseBetweenClicks();
            click(control);
            auto *shown = findNamed<QObject>(window->contentItem(), popup);
            QVERIFY2(shown, qPrintable(popup));
            QTRY_VERIFY(shown->property("opened").toBool());
            picture(window, view);
            QMetaObject::invokeMethod(shown, "close");
            QTRY_VERIFY(!shown->property("visible").toBool());
        };
        openAndPicture(QStringLiteral("quickRangeButton"), QStringLiteral("quickRangeMenu"),
                       QStringLiteral("dashboard-quick-ranges"));
        openAndPicture(QStringLiteral("exportButton"), QStringLiteral("exportMenu"),
                       QStringLiteral("dashboard-export-menu"));
        openAndPicture(QStringLiteral("dateBarTarget"), QStringLiteral("calendarDialog"), QStringLiteral("calendar"));

        // The target manager is the administrator's.
        const QString chief = uniqueEmail(QStringLiteral("chief-"));
        QVERIFY(createEmulatorAccount(chief, kPassword));
        std::optional<std::optional<AuthError>> outcome;
        program.auth.signIn(chief, kPassword,
                            [&outcome](std::optional<AuthError> error) { outcome = std::move(error); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(!outcome->has_value());
        program.login->checkAdmin();
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("targetManagerControl")), 30000);
        // Two stored weeks, one even and one odd, so that the rows' shading shows.
        const auto storedWeek = [](qint64 week, qint64 target, double complete) {
            return Value::fromMap(
                {{QStringLiteral("week"), Value::fromInteger(week)},
                 {QStringLiteral("createDate"), Value::fromDateTime(QDateTime(QDate(2026, 12, 7), QTime(8, 30)))},
                 {QStringLiteral("target"), Value::fromInteger(target)},
                 {QStringLiteral("complete"), Value::fromDouble(complete)}});
        };
        program.products->lark()->setTargetRows(
            targets::displayRows({storedWeek(50, 1500, 83.8), storedWeek(49, 1400, 101.25)}));
        pauseBetweenClicks();
        click(QStringLiteral("targetManagerControl"));
        auto *dialog = findNamed<QObject>(window->contentItem(), QStringLiteral("targetManagerDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(item(QStringLiteral("openForm")));
        picture(window, QStringLiteral("target-manager"));
        // A short press on a delete mark: the hint to hold it, over the manager.
        pauseBetweenClicks();
        click(QStringLiteral("deleteMark"));
        QTRY_VERIFY(item(QStringLiteral("alertContent")) && item(QStringLiteral("alertContent"))->isVisible());
        picture(window, QStringLiteral("target-manager-delete-hint"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("alertContent")) || !item(QStringLiteral("alertContent"))->isVisible());
        pauseBetweenClicks();
        click(QStringLiteral("openForm"));
        QTRY_VERIFY(item(QStringLiteral("addForm")) && item(QStringLiteral("addForm"))->isVisible());
        picture(window, QStringLiteral("target-manager-add-form"));
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The dashboard while its history hangs, then fails.
    void dashboardFaults()
    {
        SilentServer sales;
        qputenv("LARKBOARD_TEST_SALES_PORT", QByteArray::number(sales.server.serverPort()));
        DashboardProgram program;
        QQuickWindow *window = program.show();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        program.open(QStringLiteral("Lark"));
        QTRY_VERIFY(program.history->historyLoading());
        // An indeterminate bar's stripe is never at the same place in two pictures: it is held
        // at a still value, track and fill drawn as before, so that the pictures compare.
        QObject *progress = findNamed<QObject>(window->contentItem(), QStringLiteral("historyProgress"));
        QVERIFY(progress);
        progress->setProperty("indeterminate", false);
        progress->setProperty("value", 0.4);
        picture(window, QStringLiteral("dashboard-loading"));
        sales.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(program.history->historyFailed(), 15000);
        QTRY_VERIFY(findNamed(window->contentItem(), QStringLiteral("retryHistoryButton")));
        picture(window, QStringLiteral("dashboard-history-failed"));
    }
};

QTEST_MAIN(TestViewMatrix)
#include "tst_viewmatrix.moc"
