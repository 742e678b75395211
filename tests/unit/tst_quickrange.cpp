// The dashboard's quick ranges as the controller writes them, with today from the injected clock.

#include "ConsoleCapture.h"
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"

#include <QTcpServer>
#include <QtTest>
#include <array>

using namespace larkboard;
using namespace larkboard::test;

class TestQuickRange : public QObject
{
    Q_OBJECT

private slots:
    void writesTheRangeAsTheCalendarDoes_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");

        struct Day
        {
            const char *name;
            QDate today;
            // today, 7 days, this week, this month, 30 days, this year: start and end of each
            std::array<const char *, 12> ranges;
        };
        const std::array<Day, 4> days{{
            {"Sunday",
             QDate(2026, 12, 13),
             {"2026/12/13", "2026/12/13", "2026/12/07", "2026/12/13", "2026/12/13", "2026/12/19", "2026/12/01",
              "2026/12/13", "2026/11/14", "2026/12/13", "2026/01/01", "2026/12/13"}},
            {"Saturday",
             QDate(2026, 12, 19),
             {"2026/12/19", "2026/12/19", "2026/12/13", "2026/12/19", "2026/12/13", "2026/12/19", "2026/12/01",
              "2026/12/19", "2026/11/20", "2026/12/19", "2026/01/01", "2026/12/19"}},
            // A Friday: the week and the last days reach back into the old year.
            {"1 January",
             QDate(2027, 1, 1),
             {"2027/01/01", "2027/01/01", "2026/12/26", "2027/01/01", "2026/12/27", "2027/01/02", "2027/01/01",
              "2027/01/01", "2026/12/03", "2027/01/01", "2027/01/01", "2027/01/01"}},
            // A Tuesday, the last day of a leap year: the week runs into the new year.
            {"31 December",
             QDate(2024, 12, 31),
             {"2024/12/31", "2024/12/31", "2024/12/25", "2024/12/31", "2024/12/29", "2025/01/04", "2024/12/01",
              "2024/12/31", "2024/12/02", "2024/12/31", "2024/01/01", "2024/12/31"}},
        }};
        const std::array<const char *, 6> keys{"today", "last7Days", "thisWeek", "thisMonth", "last30Days", "thisYear"};
        for (const Day &day : days) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                QTest::addRow("%s, %s", day.name, keys[i])
                    << day.today << QString::fromLatin1(keys[i]) << QString::fromLatin1(day.ranges[2 * i])
                    << QString::fromLatin1(day.ranges[2 * i + 1]);
            }
        }
    }

    void writesTheRangeAsTheCalendarDoes()
    {
        QFETCH(QDate, today);
        QFETCH(QString, key);
        QFETCH(QString, start);
        QFETCH(QString, end);

        ConsoleCapture console;
        TestContext test(settingsWithoutService());
        // Just before midnight: the local day decides.
        test.clock.current = QDateTime(today, QTime(23, 59, 30));
        test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        DateTimeController controller(*test.context);
        QSignalSpy cleared(&controller, &DateTimeController::saleDataListChanged);

        controller.chooseQuickRange(key, QStringLiteral("Lark"));

        QCOMPARE(controller.startDateText(), start);
        QCOMPARE(controller.endDateText(), end);
        // One fetch, for the range as written.
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(console.lines,
                 QStringList{QStringLiteral("end of date ") + QString(end).replace(u'/', u'-')
                             + QStringLiteral(" 23:59:59.999")});
    }

    void unknownKeyChangesNothing()
    {
        TestContext test(settingsWithoutService());
        DateTimeController controller(*test.context);
        const QString start = controller.startDateText();
        QSignalSpy cleared(&controller, &DateTimeController::saleDataListChanged);
        controller.chooseQuickRange(QStringLiteral("nextWeek"), QStringLiteral("Lark"));
        QCOMPARE(controller.startDateText(), start);
        QCOMPARE(cleared.size(), 0);
    }

private:
    // Settings whose sales service is a port nothing listens on: requests fail without a peer.
    static Settings settingsWithoutService()
    {
        Settings settings = validTestSettings();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        settings.salesPort = probe.serverPort();
        return settings;
    }
};

QTEST_MAIN(TestQuickRange)
#include "tst_quickrange.moc"
