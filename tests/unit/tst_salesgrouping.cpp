/*
 * Checks the way from daily sales to what an export writes: groupSales sums days into days, weeks
 * or months, groupTitle and groupIsoText name the groups, and salesCsv, exportFileName and
 * writeExportFile turn them into a file. The helpers build runs of consecutive days and flatten
 * groups to short texts, so a data row can state its whole expected result as strings. The last
 * test covers the step before grouping, where readSalesHistory gives each record its date. Nothing
 * is shared between tests, and those that write files use their own temporary folder.
 */
#include "controllers/ChartExport.h"
#include "models/SalesGrouping.h"
#include "platform/SalesAnswer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace larkboard;

namespace {

/// Consecutive days from first, one quantity each.
QList<DailySale> daysFrom(QDate first, const QList<qint64> &quantities)
{
    // The position in the list is the offset from first: {7, 8} from 31 December 2026 becomes 7 on
    // that day and 8 on 1 January 2027. A gap cannot be written this way, only a day with quantity
    // 0.
    QList<DailySale> days;
    for (qsizetype index = 0; index < quantities.size(); ++index)
        days.append(DailySale{first.addDays(index), quantities[index]});
    return days;
}

// Both ends are included, hence the one added to daysTo: 1 to 28 February is 27 days apart and
// gives 28 records. The last day must not lie before the first.
QList<DailySale> sameQuantity(QDate first, QDate last, qint64 quantity)
{
    return daysFrom(first, QList<qint64>(first.daysTo(last) + 1, quantity));
}

/// Each group as "title iso total".
QStringList described(const QList<SalesGroup> &groups, SalesGrouping grouping)
{
    // The order of the groups is kept, so comparing the lists also checks the order groupSales
    // returns.
    QStringList lines;
    for (const SalesGroup &group : groups)
        lines.append(groupTitle(group, grouping) + u' ' + groupIsoText(group, grouping) + u' '
                     + QString::number(group.total));
    return lines;
}

} // namespace

// QTest keeps column values in Qt's meta-type system, which has to know these types. The macro
// belongs outside any namespace.
Q_DECLARE_METATYPE(QList<DailySale>)
Q_DECLARE_METATYPE(SalesGrouping)

/// Days summed into target weeks and calendar months, and what an export writes of them.
class TestSalesGrouping : public QObject
{
    Q_OBJECT

private slots:
    // A star in an expected title marks a group that the records cover only in part. What counts
    // is the span from the first to the last dated record, not whether each day has one: with
    // records on 13 and 20 December only, week 50 (13 to 19) has no star, while week 51, which
    // reaches to the 26th, has one.
    void grouping_data()
    {
        QTest::addColumn<QList<DailySale>>("days");
        QTest::addColumn<SalesGrouping>("grouping");
        QTest::addColumn<QStringList>("groups");

        // Sunday 27 December 2026 to Tuesday 5 January 2027: the week of the new year is cut at
        // 1 January as targets number weeks, and the last week is only begun.
        const QList<DailySale> newYear = daysFrom(QDate(2026, 12, 27), {1, 2, 3, 4, 5, 10, 20, 100, 200, 300});
        // Weeks start on Sunday, and the days before a year's first Sunday form week 0. So 27 to
        // 31 December sum to 1+2+3+4+5 = 15, 1 and 2 January to 10+20 = 30, and 3 to 5 January to
        // 600. The two pieces of the cut week count as whole, without a star.
        QTest::newRow("weeks across the year's end")
            << newYear << SalesGrouping::Week
            << QStringList{"Tuần 52 2026-12-27 15", "Tuần 0 2027-01-01 30", "Tuần 1* 2027-01-03 600"};
        QTest::newRow("months across the year's end")
            << newYear << SalesGrouping::Month << QStringList{"12/2026* 2026-12 15", "01/2027* 2027-01 630"};
        QTest::newRow("days keep the records' order")
            << daysFrom(QDate(2026, 12, 31), {7, 8}) << SalesGrouping::Day
            << QStringList{"31/12/2026 2026-12-31 7", "01/01/2027 2027-01-01 8"};

        // February of a leap year has 29 days: the 28 first alone are part of it.
        QTest::newRow("February 2028 without its leap day")
            << sameQuantity(QDate(2028, 2, 1), QDate(2028, 2, 28), 1) << SalesGrouping::Month
            << QStringList{"02/2028* 2028-02 28"};
        // One day more than February closes that month at 29 and opens March with a single day,
        // which makes March the partial one.
        QTest::newRow("February 2028 whole")
            << sameQuantity(QDate(2028, 2, 1), QDate(2028, 3, 1), 1) << SalesGrouping::Month
            << QStringList{"02/2028 2028-02 29", "03/2028* 2028-03 1"};
        QTest::newRow("February 2027 whole in 28 days") << sameQuantity(QDate(2027, 2, 1), QDate(2027, 2, 28), 1)
                                                        << SalesGrouping::Month << QStringList{"02/2027 2027-02 28"};
        // In 2028 the first Sunday is 2 January, and eight weeks later week 9 starts on 27
        // February. Seven days of 2 make 14, with the leap day inside.
        QTest::newRow("the week of 29 February 2028") << sameQuantity(QDate(2028, 2, 27), QDate(2028, 3, 4), 2)
                                                      << SalesGrouping::Week << QStringList{"Tuần 9 2028-02-27 14"};

        // A range from Wednesday to the next Tuesday cuts both of its weeks.
        QTest::newRow("partial first and last weeks")
            << daysFrom(QDate(2026, 12, 9), {1, 1, 1, 1, 1, 1, 1}) << SalesGrouping::Week
            << QStringList{"Tuần 49* 2026-12-06 4", "Tuần 50* 2026-12-13 3"};
        // Records out of order, a day given twice and one without a date.
        QTest::newRow("calendar order, undated days left out")
            << QList<DailySale>{{QDate(2026, 12, 20), 5},
                                {QDate(), 1000},
                                {QDate(2026, 12, 13), 2},
                                {QDate(2026, 12, 13), 3}}
            << SalesGrouping::Week << QStringList{"Tuần 50 2026-12-13 5", "Tuần 51* 2026-12-20 5"};
        // Sums stay exact past the 53 bits a double holds.
        QTest::newRow("exact 64-bit sums") << daysFrom(QDate(2026, 12, 1), {9007199254740993, 1, 2})
                                           << SalesGrouping::Month << QStringList{"12/2026* 2026-12 9007199254740996"};
        QTest::newRow("nothing") << QList<DailySale>{} << SalesGrouping::Month << QStringList{};
    }

    void grouping()
    {
        QFETCH(QList<DailySale>, days);
        QFETCH(SalesGrouping, grouping);
        QFETCH(QStringList, groups);
        QCOMPARE(described(groupSales(days, grouping), grouping), groups);
    }

    void weeksNameTheirYearWhereTheHistorySpansMore_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QStringList>("someTitles");

        // 1 January 2026 is a Thursday, so week 0 holds three days and week 1 runs from the 4th to
        // the 10th.
        QTest::newRow("one year") << QDate(2026, 1, 1) << QDate(2026, 1, 10) << QStringList{"Tuần 0", "Tuần 1"};
        QTest::newRow("across New Year") << QDate(2026, 12, 27) << QDate(2027, 1, 2)
                                         << QStringList{"Tuần 52/2026", "Tuần 0/2027"};
        // Two weeks numbered 1, told apart.
        QTest::newRow("more than a year")
            << QDate(2026, 1, 1) << QDate(2027, 1, 9) << QStringList{"Tuần 1/2026", "Tuần 1/2027"};
    }

    void weeksNameTheirYearWhereTheHistorySpansMore()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QStringList, someTitles);

        const QList<SalesGroup> groups = groupSales(sameQuantity(first, last, 1), SalesGrouping::Week);
        // Decided once over all groups, so that either each title carries its year or none does.
        const bool weekYear = spansYears(groups);
        QStringList titles;
        for (const SalesGroup &group : groups)
            titles.append(groupTitle(group, SalesGrouping::Week, weekYear));
        // A row names only the telling titles, since a range of a year gives more than fifty.
        for (const QString &title : someTitles)
            QVERIFY2(titles.contains(title), qPrintable(titles.join(u',')));
        // No two weeks may share a title, which without the year would happen to the two weeks
        // numbered 1.
        QStringList distinct = titles;
        distinct.removeDuplicates();
        QCOMPARE(distinct, titles);
    }

    void partialGroupsTellTheDaysTheyCover()
    {
        const QList<SalesGroup> groups
            = groupSales(daysFrom(QDate(2026, 12, 9), {1, 1, 1, 1, 1, 1, 1}), SalesGrouping::Week);
        // Stops the test before the indexing below if a group is missing.
        QCOMPARE(groups.size(), 2);
        // first and last are the bounds of the calendar week, firstCovered and lastCovered those
        // of the records in it: the second week ends on the 19th but is covered up to the 15th.
        QCOMPARE(groups[0].firstCovered, QDate(2026, 12, 9));
        QCOMPARE(groups[0].lastCovered, QDate(2026, 12, 12));
        QCOMPARE(groups[1].first, QDate(2026, 12, 13));
        QCOMPARE(groups[1].last, QDate(2026, 12, 19));
        QCOMPARE(groups[1].lastCovered, QDate(2026, 12, 15));
    }

    void csvOfEachView_data()
    {
        QTest::addColumn<SalesGrouping>("grouping");
        QTest::addColumn<QByteArray>("csv");

        // The day with quantity 0 keeps its row. 12 December 2026 is a Saturday, so the weeks view
        // puts the 4 alone in the week of the 6th, and the month sums to 9007199254740997. Partial
        // groups carry no star in the CSV.
        QTest::newRow("days") << SalesGrouping::Day
                              << QByteArray("date,quantity\r\n2026-12-12,4\r\n2026-12-13,0\r\n"
                                            "2026-12-14,9007199254740993\r\n");
        QTest::newRow("weeks") << SalesGrouping::Week
                               << QByteArray("week,quantity\r\n2026-12-06,4\r\n2026-12-13,9007199254740993\r\n");
        QTest::newRow("months") << SalesGrouping::Month << QByteArray("month,quantity\r\n2026-12,9007199254740997\r\n");
    }

    void csvOfEachView()
    {
        QFETCH(SalesGrouping, grouping);
        QFETCH(QByteArray, csv);
        const QList<DailySale> days = daysFrom(QDate(2026, 12, 12), {4, 0, 9007199254740993});
        QCOMPARE(salesCsv(groupSales(days, grouping), grouping), csv);
    }

    void csvFieldsQuotedOnlyWhenNeeded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "2026-12-14"
                               << "2026-12-14";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quotes doubled") << "say \"hi\""
                                        << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\r\nb"
                                    << "\"a\r\nb\"";
        QTest::newRow("Vietnamese stays as it is") << "Tuần 50"
                                                   << "Tuần 50";
    }

    void csvFieldsQuotedOnlyWhenNeeded()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvField(text), field);
    }

    void proposedFileName()
    {
        QCOMPARE(exportFileName("Lark", QDate(2026, 12, 13), QDate(2026, 12, 19), "csv"),
                 QStringLiteral("larkboard-Lark-2026-12-13_2026-12-19.csv"));
        // A slash in the product's name would split the path, so it becomes an underscore. A
        // single day appears as both start and end.
        QCOMPARE(exportFileName("a/b", QDate(2028, 2, 29), QDate(2028, 2, 29), "png"),
                 QStringLiteral("larkboard-a_b-2028-02-29_2028-02-29.png"));
    }

    void writeReplacesTheWholeFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("out.csv"));
        // The result is an optional error text, so "not" means success. The first write is 5000
        // bytes and the second only 15: a file that was merely overwritten from its start would
        // keep the old tail.
        QVERIFY(!writeExportFile(path, QByteArray(5000, 'x')));
        QVERIFY(!writeExportFile(path, QByteArrayLiteral("date,quantity\r\n")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("date,quantity\r\n"));
        // Nothing else is left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
    }

    // Paths a write cannot create whoever runs it (root included): the file is never made and
    // nothing is left behind.
    void failedWriteLeavesNoFile_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("parent is a regular file") << "plain/out.csv";
        QTest::newRow("parent does not exist") << "missing/out.csv";
        QTest::newRow("the path is a folder") << "folder";
    }

    void failedWriteLeavesNoFile()
    {
        QFETCH(QString, relative);
        QTemporaryDir folder;
        QFile plain(folder.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
        // Taken after the fixtures exist, so that the later listing can differ only by what the
        // write left.
        const QStringList before
            = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const std::optional<QString> error = writeExportFile(folder.filePath(relative), "date,quantity\r\n");
        // The error must be present before it is read on the next line.
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // The listing above sees only the top level, so the target folder itself is checked for
        // leftovers too.
        QVERIFY(QDir(folder.filePath(QStringLiteral("folder"))).isEmpty());
    }

    // The answer's days, which weeks and months are made of, from the forms the service writes.
    void answerDatesItsRecords()
    {
        // The time after a date is ignored. 31 February does not exist and "Mo" names no day, so
        // both records get an invalid date, yet they are kept and the answer still counts as
        // complete. The label is the first two characters of the date's text, "14" for the first
        // record.
        const SalesHistoryAnswer answer = readSalesHistory(
            uR"([{"date":"14/12/2026","soldQuantity":1},{"date":"2028-02-29T00:00:00","soldQuantity":2},
                 {"date":"15-12-2026 08:00","soldQuantity":3},{"date":"31/02/2026","soldQuantity":4},
                 {"date":"Mo","soldQuantity":5}])");
        QVERIFY(answer.complete());
        QCOMPARE(answer.days,
                 (QList<QDate>{QDate(2026, 12, 14), QDate(2028, 2, 29), QDate(2026, 12, 15), QDate(), QDate()}));
        QCOMPARE(answer.records.size(), 5);
        QCOMPARE(answer.records[0].date, QStringLiteral("14"));
    }
};

QTEST_GUILESS_MAIN(TestSalesGrouping)
#include "tst_salesgrouping.moc"
