/*
 * Checks weekNumber() in two ways: a table fixes the number for chosen dates around the ends of
 * years, and a sweep over every day from 2019 to 2030 checks that the number rises by one on
 * Sundays and otherwise stays put.
 */
#include "models/WeekNumber.h"

#include <QTest>

using larkboard::weekNumber;

/// The target week of a date: Sunday-to-Saturday weeks numbered 0 to 53 within the year.
class TestWeekNumber : public QObject
{
    Q_OBJECT

private slots:
    void weekOfDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("week");

        QTest::newRow("Saturday 26 Dec 2020") << QDate(2020, 12, 26) << 52;
        QTest::newRow("Sunday 27 Dec 2020 opens week 53") << QDate(2020, 12, 27) << 53;
        QTest::newRow("Thursday 31 Dec 2020") << QDate(2020, 12, 31) << 53;
        // The same Sunday-to-Saturday week as 31 December 2020, yet numbered 0 instead of 53: a
        // week across New Year has a different number on each side here.
        QTest::newRow("Friday 1 Jan 2021 is week 0") << QDate(2021, 1, 1) << 0;
        QTest::newRow("Saturday 2 Jan 2021 is week 0") << QDate(2021, 1, 2) << 0;
        QTest::newRow("Sunday 3 Jan 2021") << QDate(2021, 1, 3) << 1;
        QTest::newRow("Sunday 1 Jan 2023") << QDate(2023, 1, 1) << 1;
        QTest::newRow("Saturday 7 Jan 2023 ends week 1") << QDate(2023, 1, 7) << 1;
        QTest::newRow("Tuesday 31 Dec 2024 (leap year)") << QDate(2024, 12, 31) << 53;
        QTest::newRow("Monday 14 Dec 2026") << QDate(2026, 12, 14) << 50;
        QTest::newRow("Sunday 13 Dec 2026 starts the same week") << QDate(2026, 12, 13) << 50;
        QTest::newRow("Saturday 12 Dec 2026 ends the week before") << QDate(2026, 12, 12) << 49;
        // The opening part of a year is week 1 if it is long enough: Wednesday to Saturday is four
        // days and counts, while the two days from Friday 1 January 2021 are week 0. Counting back
        // from the 2026 rows gives week 0 for its three opening days too.
        QTest::newRow("Wednesday 1 Jan 2025 is week 1") << QDate(2025, 1, 1) << 1;
        QTest::newRow("Saturday 31 Dec 2022 is week 52") << QDate(2022, 12, 31) << 52;
    }

    void weekOfDay()
    {
        QFETCH(QDate, day);
        QFETCH(int, week);
        QCOMPARE(weekNumber(day), week);
    }

    void everyDayOfSomeYearsStaysInRangeAndStepsOnSundays()
    {
        for (int year = 2019; year <= 2030; ++year) {
            // Either start is valid, depending on the weekday of 1 January, so the sweep takes it
            // as given and checks the steps from there.
            int previous = weekNumber(QDate(year, 1, 1));
            QVERIFY(previous == 0 || previous == 1);
            for (QDate day(year, 1, 2); day.year() == year; day = day.addDays(1)) {
                const int week = weekNumber(day);
                QVERIFY2(week >= 0 && week <= 53, qPrintable(day.toString(Qt::ISODate)));
                QCOMPARE(week, day.dayOfWeek() == Qt::Sunday ? previous + 1 : previous);
                previous = week;
            }
        }
    }
};

// No application object is needed, as only date arithmetic runs.
QTEST_APPLESS_MAIN(TestWeekNumber)
#include "tst_weeknumber.moc"
