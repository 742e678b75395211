/*
 * Checks how a DateTimeController picks its default date range, reads typed dates, reacts to a
 * fetch and builds the chart series, together with the day parser and the series type it relies
 * on. Dates come from a clock in the TestContext that a case can set, and the controller reports
 * through signals and console lines that a spy or a ConsoleCapture collects. Cases that call
 * fetchData use settings whose sales port is closed, so no real service is contacted. A
 * ControlPanelController has to be in the registry before _createData is called, because the
 * series takes its name from the open panel.
 */
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"
#include "models/DayText.h"
#include "runtime/ConsoleLog.h"

#include "ConsoleCapture.h"
#include <QTcpServer>

#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

// Settings whose sales service is a port nothing listens on: requests fail without a peer.
Settings settingsWithoutService()
{
    Settings settings = validTestSettings();
    // Listening without a port number lets the system pick a free one. The server closes when this
    // function returns, which leaves a port number that was valid a moment ago and now has no
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    settings.salesPort = probe.serverPort();
    return settings;
}

} // namespace

class TestDateTimeController : public QObject
{
    Q_OBJECT

private slots:
    void defaultRangeIsTheWeekBeforeToday_data()
    {
        // The expected range runs from the last Sunday strictly before today to the Saturday six
        // days later. For Wednesday 2021-05-12 that gives 2021-05-09 to 2021-05-15.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");

        QTest::newRow("Wednesday") << QDate(2021, 5, 12) << "2021-05-09"
                                   << "2021-05-15";
        QTest::newRow("Saturday") << QDate(2021, 5, 15) << "2021-05-09"
                                  << "2021-05-15";
        // A Sunday does not count as its own start: 2021-05-16 still gives 2021-05-09 to
        // 2021-05-15, and the range moves on only with Monday the 17th.
        QTest::newRow("Sunday goes a week back") << QDate(2021, 5, 16) << "2021-05-09"
                                                 << "2021-05-15";
        QTest::newRow("Monday") << QDate(2021, 5, 17) << "2021-05-16"
                                << "2021-05-22";
        QTest::newRow("across the new year") << QDate(2026, 1, 1) << "2025-12-28"
                                             << "2026-01-03";
    }

    void defaultRangeIsTheWeekBeforeToday()
    {
        QFETCH(QDate, today);
        QFETCH(QString, start);
        QFETCH(QString, end);

        TestContext test;
        // Late evening: the local date, not the UTC one, decides.
        test.clock.current = QDateTime(today, QTime(23, 30));
        // Constructed after the clock is set, so that the default range is worked out from the
        // row's date.
        const DateTimeController controller(*test.context);
        QCOMPARE(controller.startDateText(), start);
        QCOMPARE(controller.endDateText(), end);
    }

    void readsBothDayForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");

        QTest::newRow("hyphens") << "2021-05-15" << QDate(2021, 5, 15);
        QTest::newRow("slashes from the calendar") << "2021/05/03" << QDate(2021, 5, 3);
        QTest::newRow("leap day") << "2024/02/29" << QDate(2024, 2, 29);
        // From here on the rows hold texts that must be refused. An invalid QDate stands for "no
        // value". One text may not mix the two separators, even if its numbers form a real day.
        QTest::newRow("mixed separators") << "2021-05/15" << QDate();
        // 2021 is not a leap year, so the form is right but the day does not exist.
        QTest::newRow("no such day") << "2021-02-29" << QDate();
        QTest::newRow("short year") << "21-05-15" << QDate();
        QTest::newRow("day first") << "15/05/2021" << QDate();
        QTest::newRow("with a time") << "2021-05-15 23:59:59.999" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }

    void readsBothDayForms()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        // An empty result becomes an invalid QDate, which compares equal to the QDate() in the
        // rows for refused texts.
        QCOMPARE(readDayText(text).value_or(QDate()), day);
    }

    void fetchLogsTheEndOfTheLastDay_data()
    {
        QTest::addColumn<QString>("endDateText");
        QTest::addColumn<QString>("line");

        QTest::newRow("default form") << "2021-05-15"
                                      << "end of date 2021-05-15 23:59:59.999";
        // The slash form is accepted as input but logged with hyphens, so the line is built from
        // the parsed day and not from the text as typed.
        QTest::newRow("calendar form") << "2021/05/03"
                                       << "end of date 2021-05-03 23:59:59.999";
        QTest::newRow("year 2100") << "2100/12/31"
                                   << "end of date 2100-12-31 23:59:59.999";
    }

    void fetchLogsTheEndOfTheLastDay()
    {
        QFETCH(QString, endDateText);
        QFETCH(QString, line);

        ConsoleCapture console;
        TestContext test(settingsWithoutService());
        // _createData throws when no ControlPanelController is registered, so one is put in place
        // before the fetch.
        test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        DateTimeController controller(*test.context);
        controller.setEndDateText(endDateText);
        controller.fetchData(QStringLiteral("Lark"));
        // Only the first line is compared, since the failing request may log more after it.
        // value(0) gives an empty string when nothing was logged, so that case fails the
        // comparison without reading past the end.
        QCOMPARE(console.lines.value(0), line);
    }

    void unreadableEndDateStopsAfterClearing()
    {
        ConsoleCapture console;
        TestContext test(settingsWithoutService());
        DateTimeController controller(*test.context);
        // Day first is one of the forms readDayText refuses, and the setter takes it without
        // complaint; the refusal shows only in fetchData.
        controller.setEndDateText(QStringLiteral("15/05/2021"));
        QSignalSpy listData(&controller, &DateTimeController::listDataChanged);
        QSignalSpy records(&controller, &DateTimeController::saleDataListChanged);

        controller.fetchData(QStringLiteral("Lark"));

        // One signal each means the lists were cleared once and not filled afterwards.
        QCOMPARE(listData.size(), 1);
        QCOMPARE(records.size(), 1);
        QVERIFY(controller.listData().isEmpty());
        QCOMPARE(controller.totalTicket(), 0);
        // Exactly one line is expected. It must quote the unreadable text and must not be the
        // usual end-of-date line. The size check also guards constFirst, which needs a non-empty
        // list.
        QCOMPARE(console.lines.size(), 1);
        QVERIFY(!console.lines.constFirst().startsWith(QStringLiteral("end of date")));
        QVERIFY(console.lines.constFirst().contains(QStringLiteral("15/05/2021")));
    }

    void createDataNamesTheSeriesAfterTheOpenPanel()
    {
        TestContext test;
        auto &panel = test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        DateTimeController controller(*test.context);

        const QVariantList atStartUp = controller._createData();
        // The list holds one series even before any data has arrived; the series itself is empty.
        QCOMPARE(atStartUp.size(), 1);
        QCOMPARE(atStartUp.constFirst().value<ChartSeries>().id(), QStringLiteral("none"));
        QCOMPARE(atStartUp.constFirst().value<ChartSeries>().count(), 0);

        panel.setCurrentMenu(QStringLiteral("LarkS"));
        QCOMPARE(controller._createData().constFirst().value<ChartSeries>().id(), QStringLiteral("LarkS"));
        // Each call builds a new list; the one handed out before keeps its name.
        QCOMPARE(atStartUp.constFirst().value<ChartSeries>().id(), QStringLiteral("none"));
    }

    void createDataWithoutAPanelControllerNamesTheMissingType()
    {
        TestContext test;
        // No panel controller is registered here. Construction succeeds all the same, and only
        // _createData needs it.
        const DateTimeController controller(*test.context);
        try {
            (void)controller._createData();
            QFAIL("no error raised");
        } catch (const RegistryError &error) {
            QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("ControlPanelController")));
        }
    }

    void seriesReadsQuantitiesAsDecimalIntegers()
    {
        const ChartSeries series
            = ChartSeries::overSales(QStringLiteral("Lark"),
                                     {SaleDataModel{QStringLiteral("09"), QStringLiteral("9007199254740993")},
                                      SaleDataModel{QStringLiteral("10"), QStringLiteral("-4")}});
        QCOMPARE(series.domainAt(0), QStringLiteral("09"));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: reading the text through
        // floating point would give 9007199254740992.
        QCOMPARE(series.measureAt(0), Q_INT64_C(9007199254740993));
        QCOMPARE(series.measureAt(1), Q_INT64_C(-4));
    }
};

QTEST_MAIN(TestDateTimeController)
#include "tst_datetimecontroller.moc"
