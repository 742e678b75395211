// The requests of the dashboard's quick ranges and of the comparison with the previous period,
// as the real sales-history service (tools/sales_service.py with --record) received them.

#include "SalesRecord.h"
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"

#include <QtTest>

#include <algorithm>

using namespace larkboard;
using namespace larkboard::test;

namespace {

// The open panel and the sales history of one run, with today Monday 14 December 2026.
struct Program
{
    // The clock is set before either controller is built, so a date read during construction is
    // already the fixed Monday. The panel is then opened on "Lark", which is the product name the
    // tests pass on through currentMenu().
    Program()
        : test(recordingServiceSettings())
    {
        test.clock.current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
        panel = &test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        controller = &test.context->registry().obtain(std::make_unique<DateTimeController>(*test.context));
        panel->setCurrentMenu(QStringLiteral("Lark"));
    }

    [[nodiscard]] PreviousPeriodComparison &line() const { return *controller->previousPeriod(); }

    /// The total the service gives for a range, through a fetch nobody compares.
    qint64 totalOf(const QString &start, const QString &end)
    {
        // Leaves the controller on the range it was given, so callers must write their own range
        // again before the fetch under test.
        controller->setStartDateText(start);
        controller->setEndDateText(end);
        // wait() counts only emissions that come after it starts, so the clearing signalled inside
        // fetchData does not end it and the total is read after the answer. A timeout gives -1,
        // which cannot be mistaken for an empty range's 0.
        QSignalSpy answered(controller, &DateTimeController::listDataChanged);
        controller->fetchData(QStringLiteral("Lark"));
        return answered.wait(10000) ? controller->totalTicket() : -1;
    }

    // The controllers live in the registry of this context, so the two pointers below own nothing
    // and are valid only as long as this member.
    TestContext test;
    ControlPanelController *panel = nullptr;
    DateTimeController *controller = nullptr;
};

// Sorting gives two request lists a common order, so they can be compared whatever order they
// arrived in. Duplicates are kept, so a request sent twice still makes the lists differ.
QList<QByteArray> bodiesOf(const QList<RecordedRequest> &requests)
{
    QList<QByteArray> bodies;
    for (const RecordedRequest &request : requests)
        bodies.append(request.body);
    std::sort(bodies.begin(), bodies.end());
    return bodies;
}

} // namespace

// Each row builds a fresh Program, but the service's record outlives it. The tests therefore note
// the record's size first and look only at what was added after it.
class TestPeriodRequests : public QObject
{
    Q_OBJECT

private slots:
    // The start goes out with slashes (%2F), the end with dashes and the last millisecond of its
    // day. With today the 14th, seven days start on the 8th because today counts, and thirty start
    // on 15 November: 16 days there plus 14 in December. Only the week runs past today, from
    // Sunday 13 to Saturday 19.
    void eachQuickRangeAsksOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("today") << "today"
                               << QByteArray(
                                      "ProductName=Lark&StartDate=2026%2F12%2F14&EndDate=2026-12-14+23%3A59%3A59.999");
        QTest::newRow("7 days") << "last7Days"
                                << QByteArray(
                                       "ProductName=Lark&StartDate=2026%2F12%2F08&EndDate=2026-12-14+23%3A59%3A59.999");
        QTest::newRow("this week")
            << "thisWeek"
            << QByteArray("ProductName=Lark&StartDate=2026%2F12%2F13&EndDate=2026-12-19+23%3A59%3A59.999");
        QTest::newRow("this month")
            << "thisMonth"
            << QByteArray("ProductName=Lark&StartDate=2026%2F12%2F01&EndDate=2026-12-14+23%3A59%3A59.999");
        QTest::newRow("30 days")
            << "last30Days"
            << QByteArray("ProductName=Lark&StartDate=2026%2F11%2F15&EndDate=2026-12-14+23%3A59%3A59.999");
        QTest::newRow("this year")
            << "thisYear"
            << QByteArray("ProductName=Lark&StartDate=2026%2F01%2F01&EndDate=2026-12-14+23%3A59%3A59.999");
    }

    void eachQuickRangeAsksOnce()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, body);

        Program program;
        const qsizetype before = recordedSalesRequests().size();
        QSignalSpy answered(program.controller, &DateTimeController::listDataChanged);
        // This one call both sets the range and fetches, so neither the date setters nor fetchData
        // is called here.
        program.controller->chooseQuickRange(key, program.panel->currentMenu());
        // The clearing, then the answer.
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 10000);
        QCOMPARE(program.controller->listData().constFirst().value<ChartSeries>().count(),
                 program.controller->saleDataList().size());
        // Gives a surplus second request time to reach the record; read at once, the count of one
        // could pass too early.
        QTest::qWait(200);
        const QList<RecordedRequest> requests = recordedSalesRequests().mid(before);
        // line().watch() was not called in this test, so no request for the previous period is
        // expected beside the range's own.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.constFirst().body, body);
    }

    void previousPeriodIsAskedForWithTheSameHeaders_data()
    {
        // The previous period has as many days as are compared and keeps the separator of the
        // given start. Six days, 9 to 14, give 3 to 8, directly before them. The default week ends
        // on the 19th, but only the 13th and 14th have come, so it is set against the 6th and 7th,
        // one week earlier, and its tooltip is worded differently.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("previousBody");
        QTest::addColumn<QString>("previousStart");
        QTest::addColumn<QString>("previousEnd");
        // The range's last day that is compared, and the line's tooltip.
        QTest::addColumn<QString>("countedEnd");
        QTest::addColumn<QString>("toolTip");

        // On Monday the week so far, Sunday and Monday, against last week's Sunday and Monday.
        QTest::newRow("the default week")
            << "2026-12-13"
            << "2026-12-19" << QByteArray("ProductName=Lark&StartDate=2026-12-13&EndDate=2026-12-19+23%3A59%3A59.999")
            << QByteArray("ProductName=Lark&StartDate=2026-12-06&EndDate=2026-12-07+23%3A59%3A59.999") << "2026-12-06"
            << "2026-12-07"
            << "2026-12-14" << QStringLiteral("so với cùng kỳ: 06/12–07/12");
        QTest::newRow("six days from the calendar")
            << "2026/12/09"
            << "2026/12/14"
            << QByteArray("ProductName=Lark&StartDate=2026%2F12%2F09&EndDate=2026-12-14+23%3A59%3A59.999")
            << QByteArray("ProductName=Lark&StartDate=2026%2F12%2F03&EndDate=2026-12-08+23%3A59%3A59.999")
            << "2026/12/03"
            << "2026/12/08"
            << "2026/12/14" << QStringLiteral("so với kỳ trước: 03/12–08/12");
        QTest::newRow("a past week")
            << "2026-11-29"
            << "2026-12-05" << QByteArray("ProductName=Lark&StartDate=2026-11-29&EndDate=2026-12-05+23%3A59%3A59.999")
            << QByteArray("ProductName=Lark&StartDate=2026-11-22&EndDate=2026-11-28+23%3A59%3A59.999") << "2026-11-22"
            << "2026-11-28"
            << "2026-12-05" << QStringLiteral("so với kỳ trước: 22/11–28/11");
    }

    void previousPeriodIsAskedForWithTheSameHeaders()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, previousBody);
        QFETCH(QString, previousStart);
        QFETCH(QString, previousEnd);
        QFETCH(QString, countedEnd);
        QFETCH(QString, toolTip);

        Program program;
        // Both totals are fetched before watch() and before the record's size is noted, so these
        // requests stay out of the ones compared below.
        const qint64 previousTotal = program.totalOf(previousStart, previousEnd);
        QVERIFY(previousTotal > 0);
        // Uses the last compared day, not the range's end: the default week is requested up to the
        // 19th but compared only up to the 14th.
        const qint64 countedTotal = program.totalOf(start, countedEnd);
        QVERIFY(countedTotal > 0);

        program.line().watch();
        program.controller->setStartDateText(start);
        program.controller->setEndDateText(end);
        const qsizetype before = recordedSalesRequests().size();
        QSignalSpy answered(program.controller, &DateTimeController::listDataChanged);
        program.controller->fetchData(program.panel->currentMenu());
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 10000);
        // The two signals above belong to the chart. The comparison has a request of its own, so
        // its result needs a separate wait.
        QTRY_VERIFY_WITH_TIMEOUT(program.line().rising() || program.line().falling(), 10000);

        QTest::qWait(200);
        const QList<RecordedRequest> requests = recordedSalesRequests().mid(before);
        // Two connections may reach the service in either order.
        QCOMPARE(bodiesOf(requests), bodiesOf({{{}, {}, body}, {{}, {}, previousBody}}));
        // Indexing is in range because the comparison above has already failed the test unless
        // exactly two requests came. The headers include Content-Length, so they match only
        // because fixed-width dates make both bodies equally long.
        QCOMPARE(requests[0].requestLine, requests[1].requestLine);
        QCOMPARE(requests[0].headers, requests[1].headers);

        // The wording comes from the program's own comparePeriods, so this checks which totals
        // were compared, not how the text is phrased.
        const auto expected = comparePeriods({countedTotal, false, previousTotal, false});
        QCOMPARE(program.line().text(), expected->text);
        QCOMPARE(program.line().toolTip(), toolTip);
    }

    void staleAnswersNeverFillThePage_data()
    {
        // The first row sends the newer fetch without returning to the event loop. The second
        // waits until the service has recorded the older requests, so their answers are already
        // under way.
        QTest::addColumn<bool>("afterTheRequestsArrived");
        QTest::newRow("newer fetch at once") << false;
        QTest::newRow("newer fetch once the older requests were received") << true;
    }

    void staleAnswersNeverFillThePage()
    {
        QFETCH(bool, afterTheRequestsArrived);

        Program program;
        const qint64 previousTotal = program.totalOf(QStringLiteral("2026/12/03"), QStringLiteral("2026/12/08"));
        const qint64 total = program.totalOf(QStringLiteral("2026/12/09"), QStringLiteral("2026/12/14"));

        // From here each fetch also asks for the period before, which is why the wait below
        // expects two more recorded requests.
        program.line().watch();
        // First a range so long that the service takes a while over it and over the period
        // before it (its answers are cut at 20,000 days), then the six days the page ends up
        // showing, whose answers come back first.
        const qsizetype before = recordedSalesRequests().size();
        // 1950 to today is 28,107 days, well over the cut, so an old answer would be unmistakable
        // beside six records.
        program.controller->setStartDateText(QStringLiteral("1950/01/01"));
        program.controller->setEndDateText(QStringLiteral("2026/12/14"));
        program.controller->fetchData(QStringLiteral("Lark"));
        if (afterTheRequestsArrived)
            QTRY_COMPARE_WITH_TIMEOUT(recordedSalesRequests().size(), before + 2, 10000);
        program.controller->setStartDateText(QStringLiteral("2026/12/09"));
        program.controller->setEndDateText(QStringLiteral("2026/12/14"));
        program.controller->fetchData(QStringLiteral("Lark"));

        QTRY_VERIFY_WITH_TIMEOUT(!program.controller->listData().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(program.line().rising() || program.line().falling(), 10000);
        // Time for any older answer to come in late.
        QTest::qWait(1000);
        // The records, the total and the comparison are checked separately, since a late answer
        // for the range or for its previous period could spoil one and leave the others right.
        QCOMPARE(program.controller->saleDataList().size(), 6);
        QCOMPARE(program.controller->totalTicket(), total);
        QCOMPARE(program.line().text(), comparePeriods({total, false, previousTotal, false})->text);
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestPeriodRequests)
#include "tst_periodrequests.moc"
