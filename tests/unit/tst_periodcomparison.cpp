// The line under the dashboard's total: the period before the range, the change in per cent,
// and when the line says nothing or goes.

#include "ConsoleCapture.h"
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"
#include "models/PeriodComparison.h"

#include <QTcpServer>
#include <QtTest>

#include <limits>

using namespace larkboard;
using namespace larkboard::test;

using Totals = std::optional<qint64>;
// Test tables carry their cells by meta-type, so the optional total is declared as one. A cell can
// then say "not known" (no value) as something other than a total of zero, and the rows below
// depend on that difference.
Q_DECLARE_METATYPE(Totals)

class TestPeriodComparison : public QObject
{
    Q_OBJECT

private slots:
    // Both ends of a range count as days in it, and the earlier period ends on the day before the
    // range starts. 13 to 19 December is seven days, so the period before it is 6 to 12 December.
    void previousPeriodHasTheSameLength_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("previousFirst");
        QTest::addColumn<QDate>("previousLast");

        QTest::newRow("one day") << QDate(2026, 12, 14) << QDate(2026, 12, 14) << QDate(2026, 12, 13)
                                 << QDate(2026, 12, 13);
        QTest::newRow("a week") << QDate(2026, 12, 13) << QDate(2026, 12, 19) << QDate(2026, 12, 6)
                                << QDate(2026, 12, 12);
        // March 2024 has 31 days. Counting back from 29 February uses up the 29 days of that month
        // and leaves two for January, hence the start on the 30th. Stepping back one calendar
        // month would start on 1 February instead.
        QTest::newRow("across a leap day")
            << QDate(2024, 3, 1) << QDate(2024, 3, 31) << QDate(2024, 1, 30) << QDate(2024, 2, 29);
        QTest::newRow("into the old year")
            << QDate(2027, 1, 1) << QDate(2027, 1, 10) << QDate(2026, 12, 22) << QDate(2026, 12, 31);
        // A range that ends before it starts has no earlier period. The two invalid dates are the
        // table's way of writing an empty result.
        QTest::newRow("end before start") << QDate(2026, 12, 14) << QDate(2026, 12, 13) << QDate() << QDate();
    }

    void previousPeriodHasTheSameLength()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, previousFirst);
        QFETCH(QDate, previousLast);

        const auto period = previousPeriod(first, last);
        // Whether a result is due is read from the validity of the expected start date. The dates
        // are compared only when there is a period, because dereferencing an empty optional is
        // undefined.
        QCOMPARE(period.has_value(), previousFirst.isValid());
        if (period) {
            QCOMPARE(period->first, previousFirst);
            QCOMPARE(period->second, previousLast);
        }
    }

    // The expected change is (current - previous) / previous in per cent, rounded to one decimal,
    // with a comma before the decimal and dots between thousands. The spoken text replaces the
    // arrow with a word, so both forms are pinned in every row.
    void lineForTheTotals_data()
    {
        QTest::addColumn<Totals>("current");
        QTest::addColumn<bool>("currentFailed");
        QTest::addColumn<Totals>("previous");
        QTest::addColumn<bool>("previousFailed");
        // Empty: the line is not shown at all.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");

        const Totals none;
        const qint64 largest = std::numeric_limits<qint64>::max();
        QTest::newRow("rising") << Totals(1123) << false << Totals(1000) << false << "▲ 12,3% so với kỳ trước"
                                << "tăng 12,3% so với kỳ trước";
        QTest::newRow("falling") << Totals(96) << false << Totals(100) << false << "▼ 4,0% so với kỳ trước"
                                 << "giảm 4,0% so với kỳ trước";
        // 2/3 = 66.66...%: the tenth rounds up; 1/16 = 6.25%: a half goes away from zero both ways.
        QTest::newRow("a third less") << Totals(1) << false << Totals(3) << false << "▼ 66,7% so với kỳ trước"
                                      << "giảm 66,7% so với kỳ trước";
        QTest::newRow("half up") << Totals(17) << false << Totals(16) << false << "▲ 6,3% so với kỳ trước"
                                 << "tăng 6,3% so với kỳ trước";
        QTest::newRow("half down") << Totals(15) << false << Totals(16) << false << "▼ 6,3% so với kỳ trước"
                                   << "giảm 6,3% so với kỳ trước";
        // 1/1999 is 0.05003 %, just past the rounding limit, and becomes 0,1. The next row has
        // 1/2001, which is 0.04998 %, and becomes 0,0 while keeping the upward arrow: the
        // direction comes from the totals, not from the rounded figure.
        QTest::newRow("just over a half") << Totals(2000) << false << Totals(1999) << false << "▲ 0,1% so với kỳ trước"
                                          << "tăng 0,1% so với kỳ trước";
        QTest::newRow("just under a half") << Totals(2002) << false << Totals(2001) << false << "▲ 0,0% so với kỳ trước"
                                           << "tăng 0,0% so với kỳ trước";
        QTest::newRow("unchanged counts as rising")
            << Totals(50) << false << Totals(50) << false << "▲ 0,0% so với kỳ trước"
            << "tăng 0,0% so với kỳ trước";
        // A current total of zero is a known figure and gives a full fall of 100 %. Zero leads to
        // the dash only as the earlier total, where it would be the divisor.
        QTest::newRow("nothing sold now") << Totals(0) << false << Totals(80) << false << "▼ 100,0% so với kỳ trước"
                                          << "giảm 100,0% so với kỳ trước";
        QTest::newRow("thousands grouped")
            << Totals(12346) << false << Totals(1) << false << "▲ 1.234.500,0% so với kỳ trước"
            << "tăng 1.234.500,0% so với kỳ trước";
        // The difference is 9223372036854775806, and times 100 it no longer fits into 64 bits. A
        // double would lose the last digits as well, so this row fails for either kind of plain
        // arithmetic.
        QTest::newRow("largest totals stay exact")
            << Totals(largest) << false << Totals(1) << false << "▲ 922.337.203.685.477.580.600,0% so với kỳ trước"
            << "tăng 922.337.203.685.477.580.600,0% so với kỳ trước";
        QTest::newRow("zero earlier total") << Totals(40) << false << Totals(0) << false << "–"
                                            << "không có số liệu kỳ trước";
        QTest::newRow("earlier total still unknown") << Totals(40) << false << none << false << "–"
                                                     << "không có số liệu kỳ trước";
        QTest::newRow("own total still unknown") << none << false << Totals(40) << false << "–"
                                                 << "không có số liệu kỳ trước";
        // A failed request differs from one still under way: an unknown total shows the dash, a
        // failed one takes the whole line away. The last two rows check this for either side,
        // although the other total is known.
        QTest::newRow("earlier request failed") << Totals(40) << false << none << true << ""
                                                << "";
        QTest::newRow("own request failed") << none << true << Totals(40) << false << ""
                                            << "";
    }

    void lineForTheTotals()
    {
        QFETCH(Totals, current);
        QFETCH(bool, currentFailed);
        QFETCH(Totals, previous);
        QFETCH(bool, previousFailed);
        QFETCH(QString, text);
        QFETCH(QString, spoken);

        const std::optional<PeriodComparison> line
            = comparePeriods(PeriodTotals{current, currentFailed, previous, previousFailed});
        // An empty expected text stands for no line at all, so the optional must be empty exactly
        // in those rows.
        QCOMPARE(line.has_value(), !text.isEmpty());
        if (line) {
            QCOMPARE(line->text, text);
            QCOMPARE(line->spoken, spoken);
            // The expected trend is derived from the arrow that starts the text, which keeps the
            // arrow and the enum value from drifting apart. The dash has no arrow and maps to
            // Unknown.
            const auto trend = text.startsWith(u'▲') ? PeriodComparison::Trend::Rising
                : text.startsWith(u'▼')              ? PeriodComparison::Trend::Falling
                                                     : PeriodComparison::Trend::Unknown;
            QCOMPARE(line->trend, trend);
        }
    }

    void failedEarlierRequestHidesTheLineAndLogsNothing()
    {
        // A service that is not there: both requests fail.
        Settings settings = validTestSettings();
        // Listening without a port number lets the system pick a free one. The number has to be
        // read before close(), since a closed server reports port 0; afterwards connections to it
        // are refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        settings.salesPort = probe.serverPort();
        probe.close();

        // Declared before the context and the controller, so it is destroyed after them and is
        // still there for whatever they print until their end.
        ConsoleCapture console;
        TestContext test(settings);
        test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        DateTimeController controller(*test.context);
        PreviousPeriodComparison &line = *controller.previousPeriod();
        // Watching alone already shows the line with its dash, before any request has been sent.
        line.watch();
        QVERIFY(line.shown());
        QCOMPARE(line.text(), QStringLiteral("–"));

        controller.fetchData(QStringLiteral("Lark"));
        // The replies arrive through the event loop, which QTRY_VERIFY keeps running while it
        // waits. The two outcomes are waited for separately, so the test does not depend on which
        // request fails first.
        QTRY_VERIFY(controller.historyFailed());
        QTRY_VERIFY(!line.shown());
        // Only the range's own fetch speaks on the console.
        QCOMPARE(console.lines.filter(QStringLiteral("end of date ")).size(), 1);
        QCOMPARE(console.lines.filter(QStringLiteral("sales history: ")).size(), 1);

        // The next fetch starts clean: nothing known yet, so the line says nothing.
        controller.fetchData(QStringLiteral("Lark"));
        // No event loop has run since fetchData, so this sees the state the call itself leaves
        // behind, before a reply can change it. The line hidden by the earlier failure must be
        // back at once.
        QVERIFY(line.shown());
        QCOMPARE(line.text(), QStringLiteral("–"));
    }
};

QTEST_MAIN(TestPeriodComparison)
#include "tst_periodcomparison.moc"
