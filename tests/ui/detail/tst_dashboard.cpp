// The dashboard page with the real controllers in a real window: the sales-history service and
// the Auth emulator answer, the window plugin records the frames, the clock is set by hand to
// Monday 14 December 2026, 10:00. Screenshots land in LARKBOARD_SCREENSHOTS for people to look at.

#include "ConsoleCapture.h"
#include "DashboardProgram.h"
#include "EmulatorAccounts.h"
#include "QuickItems.h"
#include "models/WeekNumber.h"
#include "platform/firebase/DocumentSnapshot.h"
#include "ui/BarChart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>
#include <limits>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString Password = QStringLiteral("dashboard-pw-42");

/// The bodies of the requests the sales service has received so far, in order.
QList<QByteArray> recordedBodies()
{
    QFile file(requiredEnvironment("LARKBOARD_TEST_SALES_RECORD"));
    QList<QByteArray> bodies;
    if (!file.open(QIODevice::ReadOnly))
        return bodies;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            bodies.append(QByteArray::fromBase64(
                QJsonDocument::fromJson(line).object().value(QStringLiteral("body")).toString().toLatin1()));
    }
    return bodies;
}

/// A product document as the subscription delivers it, with this week's target when given.
DocumentSnapshot productSnapshot(qint64 saleData, std::optional<qint64> target, int week)
{
    ValueList targets;
    if (target) {
        targets.append(Value::fromMap(
            {{QStringLiteral("week"), Value::fromInteger(week)},
             {QStringLiteral("target"), Value::fromInteger(*target)},
             {QStringLiteral("complete"), Value::fromInteger(0)},
             {QStringLiteral("createDate"), Value::fromDateTime(QDateTime(QDate(2026, 12, 13), QTime(1, 0)))}}));
    }
    DocumentSnapshot snapshot;
    snapshot.exists = true;
    snapshot.fields = {{QStringLiteral("saleData"), Value::fromInteger(saleData)},
                       {QStringLiteral("todaySale"), Value::fromInteger(3)},
                       {QStringLiteral("yesterdaySale"), Value::fromInteger(2)},
                       {QStringLiteral("targetManager"), Value::fromArray(targets)}};
    snapshot.updateTime = Timestamp{1'800'000'000, 0};
    return snapshot;
}

} // namespace

/// The dashboard page of one product, its calendar dialog, target card and close control.
class TestDashboard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DashboardProgram> m_program;
    QQuickWindow *m_window = nullptr;
    ConsoleCapture m_console;

    /// The object of that name in the window's item tree.
    template<typename T = QQuickItem>
    T *item(const QString &name)
    {
        return findNamed<T>(m_window->contentItem(), name);
    }

    [[nodiscard]] QString textOf(const QString &name) { return test::textOf(m_window, name); }

    void screenshot(const QString &name) { saveScreenshot(m_window, name); }

    void signInAndCheck(const QString &email)
    {
        QVERIFY(createEmulatorAccount(email, Password));
        std::optional<std::optional<AuthError>> outcome;
        m_program->auth.signIn(email, Password,
                               [&outcome](std::optional<AuthError> error) { outcome = std::move(error); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(!outcome->has_value());
        m_console.lines.clear();
        m_program->login->checkAdmin();
        QTRY_COMPARE_WITH_TIMEOUT(m_console.lines, QStringList{QStringLiteral("Check login: ") + email}, 30000);
    }

    /// The end days of the fetches started since the console was last cleared, from their
    /// "end of date " lines.
    [[nodiscard]] QStringList fetches() const
    {
        QStringList days;
        for (const QString &line : m_console.lines) {
            if (line.startsWith(QStringLiteral("end of date ")))
                days.append(line.mid(12, 10));
        }
        return days;
    }

    void setShares(qint64 larkSold, std::optional<qint64> larkTarget, qint64 larkSSold,
                   std::optional<qint64> larkSTarget)
    {
        const int week = m_program->products->currentWeekNumber();
        m_program->products->applySnapshot(Product::Lark, productSnapshot(larkSold, larkTarget, week));
        m_program->products->applySnapshot(Product::LarkS, productSnapshot(larkSSold, larkSTarget, week));
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_program = std::make_unique<DashboardProgram>();
        signInAndCheck(uniqueEmail(QStringLiteral("sales-")));
        QVERIFY(!m_program->login->isAdmination());
        m_window = m_program->show();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase() { m_program.reset(); }

    // The views must run without a word on standard error: a QML warning here is a binding that
    // broke (often while a page is torn down) or a control that complains about its use.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/|^QQml"))); }

    void cardOpensAndSwitchesTheDashboard()
    {
        setShares(4567, 10000, 125, 100);
        QVERIFY(!item(QStringLiteral("detailPage")));

        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
        QPointer<QQuickItem> larkPage = item(QStringLiteral("detailPage"));
        QCOMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        QCOMPARE(textOf(QStringLiteral("targetText")), QStringLiteral("10000"));
        QCOMPARE(textOf(QStringLiteral("percentText")), QStringLiteral("45.7%"));
        // The default range of Monday 14 December 2026, as the controller holds it.
        QCOMPARE(textOf(QStringLiteral("startDateText")), QStringLiteral("2026-12-13"));
        QCOMPARE(textOf(QStringLiteral("endDateText")), QStringLiteral("2026-12-19"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 10000);
        QCOMPARE(textOf(QStringLiteral("totalText")), m_program->history->totalTicketText());
        QCOMPARE(item(QStringLiteral("chart"))->property("series").toList().size(), 1);

        // The other card: the page is made anew for that product, its figures follow.
        m_program->open(QStringLiteral("LarkS"));
        QTRY_VERIFY(larkPage.isNull());
        QVERIFY(item(QStringLiteral("detailPage")));
        QCOMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng LarkS"));
        QCOMPARE(textOf(QStringLiteral("targetText")), QStringLiteral("100"));
        QCOMPARE(textOf(QStringLiteral("percentText")), QStringLiteral("125.0%"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 10000);
        QCOMPARE(textOf(QStringLiteral("totalText")), m_program->history->totalTicketText());

        // A live change of the shown product's figures reaches the page without rebuilding it.
        QPointer<QQuickItem> larkSPage = item(QStringLiteral("detailPage"));
        setShares(4567, 10000, 80, 100);
        QCOMPARE(textOf(QStringLiteral("percentText")), QStringLiteral("80.0%"));
        QVERIFY(!larkSPage.isNull());
    }

    void targetCardShowsTheShare_data()
    {
        QTest::addColumn<qint64>("sold");
        // -1: the product has no target for this week.
        QTest::addColumn<qint64>("target");
        QTest::addColumn<QString>("targetText");
        QTest::addColumn<QString>("percentText");
        QTest::addColumn<double>("fill");

        QTest::newRow("part of it") << qint64(4567) << qint64(10000) << "10000"
                                    << "45.7%" << 0.4567;
        QTest::newRow("all of it") << qint64(100) << qint64(100) << "100"
                                   << "100.0%" << 1.0;
        QTest::newRow("more than all") << qint64(125) << qint64(100) << "100"
                                       << "125.0%" << 1.0;
        QTest::newRow("nothing sold") << qint64(0) << qint64(100) << "100"
                                      << "0.0%" << 0.0;
        QTest::newRow("no target this week") << qint64(50) << qint64(-1) << "0"
                                             << "0.0%" << 0.0;
        QTest::newRow("nothing against 0") << qint64(0) << qint64(0) << "0"
                                           << "NaN%" << 1.0;
        QTest::newRow("sales against 0") << qint64(5) << qint64(0) << "0"
                                         << "Infinity%" << 1.0;
    }

    void targetCardShowsTheShare()
    {
        QFETCH(qint64, sold);
        QFETCH(qint64, target);
        QFETCH(QString, targetText);
        QFETCH(QString, percentText);
        QFETCH(double, fill);

        m_program->open(QStringLiteral("Lark"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        // The other product's figures must not leak into this page.
        setShares(sold, target < 0 ? std::nullopt : std::optional<qint64>(target), 7, 9);
        QCOMPARE(textOf(QStringLiteral("targetText")), targetText);
        QCOMPARE(textOf(QStringLiteral("percentText")), percentText);
        const auto *track = item(QStringLiteral("progressTrack"));
        const auto *filled = item(QStringLiteral("progressFill"));
        QVERIFY(track->width() > 10);
        QVERIFY(qAbs(filled->width() / track->width() - fill) < 1e-9);
    }

    void calendarStoresEachChoiceAndFetches()
    {
        m_program->open(QStringLiteral("Lark"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        const QString startBefore = m_program->history->startDateText();
        const QString endBefore = m_program->history->endDateText();
        m_console.lines.clear();
        // The dashboard opens without the calendar's days; they are made when asked for.
        QVERIFY(!item<QObject>(QStringLiteral("calendarDialog")));

        // A click on the empty left end of the date bar opens the dialog.
        auto *dateBar = item(QStringLiteral("dateBar"));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          dateBar->mapToScene(QPointF(5, dateBar->height() / 2)).toPoint());
        auto *dialog = item<QObject>(QStringLiteral("calendarDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(textOf(QStringLiteral("monthTitle")), QStringLiteral("December 2026"));
        // Opening shows the clock's day and the five before it, and stores and fetches nothing.
        auto *selection = dialog->property("selection").value<QObject *>();
        QCOMPARE(selection->property("startText").toString(), QStringLiteral("2026/12/09"));
        QCOMPARE(selection->property("endText").toString(), QStringLiteral("2026/12/14"));
        QCOMPARE(m_program->history->startDateText(), startBefore);
        QCOMPARE(m_program->history->endDateText(), endBefore);
        QCOMPARE(fetches(), QStringList());
        screenshot(QStringLiteral("dashboard-calendar.png"));

        // Each click stores the range and fetches: the first click the day alone, the second
        // the whole range.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("day-14"))));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/14"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2026/12/14"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("day-9"))));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/09"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2026/12/14"));
        QCOMPARE(fetches(), (QStringList{QStringLiteral("2026-12-14"), QStringLiteral("2026-12-14")}));
        // The range's request and, for the line under the total, the six days before it; the
        // two may reach the service in either order.
        const auto lastTwo = [] {
            QList<QByteArray> bodies = recordedBodies().mid(recordedBodies().size() - 2);
            std::sort(bodies.begin(), bodies.end());
            return bodies;
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            lastTwo(),
            (QList<QByteArray>{"ProductName=Lark&StartDate=2026%2F12%2F03&EndDate=2026-12-08+23%3A59%3A59.999",
                               "ProductName=Lark&StartDate=2026%2F12%2F09&EndDate=2026-12-14+23%3A59%3A59.999"}),
            10000);

        // A drag across the days chooses a range as it goes; a later click begins a new one.
        QTest::mousePress(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("day-1"))));
        QTest::mouseMove(m_window, centreOf(item(QStringLiteral("day-2"))));
        QTest::mouseMove(m_window, centreOf(item(QStringLiteral("day-3"))));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("day-3"))));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/01"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2026/12/03"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("day-20"))));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/20"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2026/12/20"));
        QCOMPARE(
            fetches().mid(2),
            (QStringList{QStringLiteral("2026-12-02"), QStringLiteral("2026-12-03"), QStringLiteral("2026-12-20")}));

        // The dialog stays open through all of it; a click outside closes it and changes nothing.
        QVERIFY(dialog->property("visible").toBool());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, m_window->height() - 5));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/20"));
        QCOMPARE(fetches().size(), 5);
    }

    void calendarKeepsToItsYears()
    {
        auto *dateBar = item(QStringLiteral("dateBar"));
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          dateBar->mapToScene(QPointF(5, dateBar->height() / 2)).toPoint());
        auto *dialog = item<QObject>(QStringLiteral("calendarDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *selection = dialog->property("selection").value<QObject *>();
        QMetaObject::invokeMethod(selection, "reset");
        const QString start = selection->property("startText").toString();
        const int firstDay = selection->property("firstDay").toInt();
        const int lastDay = selection->property("lastDay").toInt();
        QSignalSpy chosen(selection, SIGNAL(chosen()));
        QMetaObject::invokeMethod(selection, "click", Q_ARG(int, firstDay - 1));
        QMetaObject::invokeMethod(selection, "click", Q_ARG(int, lastDay + 1));
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(selection->property("startText").toString(), start);
        QMetaObject::invokeMethod(selection, "click", Q_ARG(int, firstDay + 1));
        QMetaObject::invokeMethod(selection, "click", Q_ARG(int, firstDay));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("1900/01/01"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("1900/01/02"));
        QMetaObject::invokeMethod(selection, "click", Q_ARG(int, lastDay));
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2100/12/31"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2100/12/31"));
        QCOMPARE(chosen.count(), 3);

        // Closed, it outlives its closing for a screen reader's grace, then goes.
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(item<QObject>(QStringLiteral("calendarDialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!item<QObject>(QStringLiteral("calendarDialog")), 10000);
    }

    void dashboardWithAMonthOfData()
    {
        m_program->open(QStringLiteral("Lark"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        setShares(4567, 10000, 125, 100);
        m_program->history->setStartDateText(QStringLiteral("2026/11/14"));
        m_program->history->setEndDateText(QStringLiteral("2026/12/14"));
        m_program->history->fetchData(QStringLiteral("Lark"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 10000);
        QCOMPARE(m_program->history->saleDataList().size(), 31);
        QCOMPARE(textOf(QStringLiteral("startDateText")), QStringLiteral("2026/11/14"));
        QCOMPARE(textOf(QStringLiteral("endDateText")), QStringLiteral("2026/12/14"));
        QCOMPARE(textOf(QStringLiteral("totalText")), m_program->history->totalTicketText());
        QVERIFY(m_program->history->totalTicket() > 0);
        // Every day has its bar in the chart.
        auto *chart = item(QStringLiteral("chart"));
        QRectF lastBar;
        QMetaObject::invokeMethod(chart, "barRect", Q_RETURN_ARG(QRectF, lastBar), Q_ARG(int, 0), Q_ARG(int, 30));
        QVERIFY(!lastBar.isEmpty());
        // What is on screen, whichever renderer drew it: the bars' colour covers as much of the
        // plot as the 31 bars' areas add up to. The bars grow in for a tenth of a second from the
        // first frame that shows them, which a busy machine may draw late: grab until they stand.
        QRectF plot;
        QMetaObject::invokeMethod(chart, "plotRect", Q_RETURN_ARG(QRectF, plot));
        double expected = 0;
        double slack = 0;
        for (int day = 0; day < 31; ++day) {
            QRectF bar;
            QMetaObject::invokeMethod(chart, "barRect", Q_RETURN_ARG(QRectF, bar), Q_ARG(int, 0), Q_ARG(int, day));
            expected += bar.width() * bar.height();
            slack += bar.width() + bar.height();
        }
        qint64 counted = 0;
        double ratio = 1;
        const auto barsStand = [&] {
            const QImage picture = m_window->grabWindow();
            ratio = picture.devicePixelRatio();
            const QRectF plotInWindow = chart->mapRectToScene(plot);
            const QRect plotPixels(QPoint(int(plotInWindow.left() * ratio), int(plotInWindow.top() * ratio)),
                                   QPoint(int(plotInWindow.right() * ratio), int(plotInWindow.bottom() * ratio)));
            counted = pixelsOfColour(picture, plotPixels, BarChart::palette().constFirst());
            return std::abs(double(counted) - expected * ratio * ratio) <= slack * ratio + 31;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(barsStand(),
                                  qPrintable(QStringLiteral("%1 pixels of the bars' colour, bars of %2 ± %3")
                                                 .arg(counted)
                                                 .arg(expected * ratio * ratio)
                                                 .arg(slack * ratio + 31)),
                                  5000);
        screenshot(QStringLiteral("dashboard-month.png"));
    }

    void administratorControlAppearsWhileOpen()
    {
        m_program->open(QStringLiteral("LarkS"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng LarkS"));
        QVERIFY(!item(QStringLiteral("targetManagerControl")));

        signInAndCheck(uniqueEmail(QStringLiteral("chief-")));
        QVERIFY(m_program->login->isAdmination());
        QTRY_VERIFY(item(QStringLiteral("targetManagerControl")));
        QVERIFY(item(QStringLiteral("targetManagerControl"))->isVisible());

        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("targetManagerControl"))));
        auto *dialog = item<QObject>(QStringLiteral("targetManagerDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *loader = item<QObject>(QStringLiteral("targetManagerLoader"));
        QVERIFY(loader);
        QTRY_VERIFY(loader->property("item").value<QObject *>());
        auto *manager = loader->property("item").value<QObject *>();
        QVERIFY(manager);
        QCOMPARE(manager->property("productName").toString(), QStringLiteral("LarkS"));
        QCOMPARE(manager->property("sizeUnit").toDouble(), m_program->window->heightUnit());
        // The whole panel shows, centred over the window.
        auto *panel = qobject_cast<QQuickItem *>(manager);
        QCOMPARE(panel->width(), m_program->window->heightUnit() / 2);
        QTRY_COMPARE(dialog->property("width").toDouble(), panel->width());
        QTRY_VERIFY((centreOf(panel) - QPoint(m_window->width() / 2, m_window->height() / 2)).manhattanLength() <= 2);
        screenshot(QStringLiteral("dashboard-target-manager.png"));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(5, m_window->height() - 5));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The panel outlives the closing for a moment: a screen reader may still be comparing the
        // control that took the focus back with the one it left in here.
        QVERIFY(loader->property("item").value<QObject *>());
        QTRY_VERIFY_WITH_TIMEOUT(!loader->property("item").value<QObject *>(), 10000);
    }

    // After an administrator signs out (through a view's own controller, as the user bar does) and
    // a sales user signs in, no frame offers the target manager: not while the sign-out is on its
    // way, not before the new account's lookup has answered.
    void administratorControlGoesWithTheAdministrator()
    {
        m_program->open(QStringLiteral("LarkS"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng LarkS"));
        signInAndCheck(uniqueEmail(QStringLiteral("chief-")));
        QTRY_VERIFY(item(QStringLiteral("targetManagerControl")));

        int frames = 0;
        int framesWithControl = 0;
        const QMetaObject::Connection sampling
            = connect(m_window, &QQuickWindow::afterAnimating, this, [this, &frames, &framesWithControl] {
                  ++frames;
                  const QQuickItem *control = item(QStringLiteral("targetManagerControl"));
                  if (control && control->isVisible())
                      ++framesWithControl;
              });
        // A frame every few milliseconds, whether or not anything changed.
        QTimer redraw;
        connect(&redraw, &QTimer::timeout, m_window, &QQuickWindow::update);
        redraw.start(5);

        LoginController userBar(*m_program->context);
        userBar.signOut();
        QVERIFY(!m_program->login->isAdmination());
        const QString sales = uniqueEmail(QStringLiteral("sales-"));
        QVERIFY(createEmulatorAccount(sales, Password));
        QTRY_VERIFY(frames > 0);
        std::optional<std::optional<AuthError>> outcome;
        m_program->auth.signIn(sales, Password,
                               [&outcome](std::optional<AuthError> error) { outcome = std::move(error); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(!outcome->has_value());
        const int framesBeforeLookup = frames;
        QTRY_VERIFY(frames > framesBeforeLookup + 2);
        m_console.lines.clear();
        m_program->login->checkAdmin();
        QTRY_COMPARE_WITH_TIMEOUT(m_console.lines, QStringList{QStringLiteral("Check login: ") + sales}, 30000);
        const int framesAfterLookup = frames;
        QTRY_VERIFY(frames > framesAfterLookup + 2);
        disconnect(sampling);

        QCOMPARE(framesWithControl, 0);
        QVERIFY(!m_program->login->isAdmination());
        QVERIFY(!item(QStringLiteral("targetManagerControl")));
    }

    void closeControlClosesAtOnceAndNarrowsLater()
    {
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("closeButton")));
        const qsizetype framesBefore = m_program->windowPlugin.frames.size();
        const qint64 clickedAt = m_program->windowPlugin.clock.elapsed();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("closeButton"))));
        QCOMPARE(m_program->panel->currentMenu(), QStringLiteral("none"));
        QCOMPARE(m_program->windowPlugin.frames.size(), framesBefore);
        QTRY_COMPARE(m_program->windowPlugin.frames.size(), framesBefore + 1);
        // The window narrows a tenth of a second later (a coarse timer may fire 5 % early), however
        // busy the machine is.
        QVERIFY(m_program->windowPlugin.frameTimes.constLast() - clickedAt >= 95);
        QCOMPARE(m_program->windowPlugin.frames.constLast(), m_program->window->controllingFrame());
        QCOMPARE(m_program->window->currentWindowsState(), QStringLiteral("ONCONTROLLING"));
        QTRY_VERIFY(!item(QStringLiteral("detailPage")));
        // The range and the data stay for the next opening.
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/11/14"));
    }
};

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
