/*
 * Feeds figuresFromDocument with a product's stored fields and a week number, and checks how far
 * it got and what it worked out. The derivation runs in a fixed order: total, trend, target list,
 * then the week's target and share. A field that is missing, mistyped or out of range ends it at
 * that step, with the earlier results kept and a reason given. Each row states the last step
 * reached, and the test compares just the figures of the steps up to it.
 */
#include "Edits.h"
#include "controllers/DocumentFigures.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace larkboard;
using test::with;

namespace {

// Takes any Value as target, so a row can store a text where an integer belongs. Rows with a plain
// number choose the overload below.
Value entry(qint64 week, Value target)
{
    return Value::fromMap(
        {{QStringLiteral("week"), Value::fromInteger(week)}, {QStringLiteral("target"), std::move(target)}});
}

Value entry(qint64 week, qint64 target)
{
    return entry(week, Value::fromInteger(target));
}

// Builds a complete, well-typed document. Rows for broken input start from it and use with() to
// replace one field, or to drop it by passing std::nullopt.
ValueMap document(qint64 saleData, qint64 today, qint64 yesterday, ValueList targets)
{
    return {{QStringLiteral("saleData"), Value::fromInteger(saleData)},
            {QStringLiteral("todaySale"), Value::fromInteger(today)},
            {QStringLiteral("yesterdaySale"), Value::fromInteger(yesterday)},
            {QStringLiteral("targetManager"), Value::fromArray(std::move(targets))}};
}

/// How far the handling of a document got: each step needs the ones before it.
enum Reached { Nothing, Total, Trend, Targets, Week };

} // namespace

// Lets QTest carry a ValueMap in a data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ValueMap)

/// Deriving a product's figures from its document's fields and the week, step by step.
class TestDocumentFigures : public QObject
{
    Q_OBJECT

private slots:
    void derive_data()
    {
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<int>("week");
        // Holds a Reached value as int, so the test can compare steps by their order.
        QTest::addColumn<int>("reached");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("compare");
        QTest::addColumn<bool>("isUp");
        QTest::addColumn<qsizetype>("targetCount");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<double>("share");
        // Empty for rows that run to the end. Figures of steps a row does not reach are fillers
        // that are not compared.
        QTest::addColumn<QString>("stoppedBecause");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        const Value text = Value::fromString(QStringLiteral("12"));
        const QString keepRest = QStringLiteral(" - the remaining figures keep their values");

        // The share is total divided by the week's target: 120 / 200 = 0.6. Equal days give a
        // difference of 0 and count as up.
        QTest::newRow("equal days count as up")
            << document(120, 7, 7, {entry(50, 200)}) << 50 << int(Week) << qint64(120) << qint64(0) << true
            << qsizetype(1) << qint64(200) << 0.6 << QString();
        // compare holds the size of the difference without its sign, here |80 - 100| = 20, and
        // isUp carries the direction. With no entry for the week, target and share are both 0.
        QTest::newRow("80 against 100 is down by 20, no entries")
            << document(120, 80, 100, {}) << 50 << int(Week) << qint64(120) << qint64(20) << false << qsizetype(0)
            << qint64(0) << 0.0 << QString();
        // The difference is |-5 - 3| = 8: negative counts are accepted and calculated like others.
        QTest::newRow("negative counts") << document(1, -5, 3, {}) << 50 << int(Week) << qint64(1) << qint64(8) << false
                                         << qsizetype(0) << qint64(0) << 0.0 << QString();
        // The first match decides: 300 / 200 = 1.5, where the later entry would give 300 / 600 =
        // 0.5. All three entries stay in the list.
        QTest::newRow("two entries of the week: the first counts")
            << document(300, 1, 0, {entry(49, 7), entry(50, 200), entry(50, 600)}) << 50 << int(Week) << qint64(300)
            << qint64(1) << true << qsizetype(3) << qint64(200) << 1.5 << QString();
        // No match is not an error: the week step is still reached, with target 0 and share 0, and
        // no division by that 0 shows up in the result.
        QTest::newRow("entries of other weeks only")
            << document(300, 1, 0, {entry(49, 7), entry(51, 9)}) << 50 << int(Week) << qint64(300) << qint64(1) << true
            << qsizetype(2) << qint64(0) << 0.0 << QString();
        QTest::newRow("week 0 does not match week 53")
            << document(40, 3, 1, {entry(53, 100)}) << 0 << int(Week) << qint64(40) << qint64(2) << true << qsizetype(1)
            << qint64(0) << 0.0 << QString();
        // An entry that does exist with target 0 is divided by as it stands: 0 / 0 gives NaN here,
        // and 5 / 0 gives infinity in the next row.
        QTest::newRow("target 0 with nothing sold")
            << document(0, 0, 0, {entry(50, 0)}) << 50 << int(Week) << qint64(0) << qint64(0) << true << qsizetype(1)
            << qint64(0) << nan << QString();
        QTest::newRow("target 0 with sales") << document(5, 0, 0, {entry(50, 0)}) << 50 << int(Week) << qint64(5)
                                             << qint64(0) << true << qsizetype(1) << qint64(0) << infinity << QString();
        // The text entry is passed over in the search for the week but still counts in the list,
        // hence 2 entries and a share of 10 / 20 = 0.5.
        QTest::newRow("an entry of another shape before the week's")
            << document(10, 0, 0, {Value::fromString(QStringLiteral("x")), entry(50, 20)}) << 50 << int(Week)
            << qint64(10) << qint64(0) << true << qsizetype(2) << qint64(20) << 0.5 << QString();
        // max - 0 is the largest difference that still fits in 64 bits.
        QTest::newRow("largest difference") << document(1, max, 0, {}) << 50 << int(Week) << qint64(1) << max << true
                                            << qsizetype(0) << qint64(0) << 0.0 << QString();

        // Each missing or mistyped field stops the handling at its own step.
        QTest::newRow("saleData absent") << with(document(9, 1, 2, {}), QStringLiteral("saleData"), std::nullopt) << 50
                                         << int(Nothing) << qint64(0) << qint64(0) << true << qsizetype(0) << qint64(0)
                                         << 0.0 << QStringLiteral("saleData is absent") + keepRest;
        // The text reads "12", yet it is not converted: only a stored integer counts.
        QTest::newRow("saleData a text") << with(document(9, 1, 2, {}), QStringLiteral("saleData"), text) << 50
                                         << int(Nothing) << qint64(0) << qint64(0) << true << qsizetype(0) << qint64(0)
                                         << 0.0 << QStringLiteral("saleData is not an integer") + keepRest;
        // The total of 9 was taken before this field was read, so it stays. Trend needs both day
        // counts and is left out as a whole.
        QTest::newRow("todaySale absent") << with(document(9, 1, 2, {}), QStringLiteral("todaySale"), std::nullopt)
                                          << 50 << int(Total) << qint64(9) << qint64(0) << true << qsizetype(0)
                                          << qint64(0) << 0.0 << QStringLiteral("todaySale is absent") + keepRest;
        // 2.0 is a whole number but is stored as a double, so it is refused like a text.
        QTest::newRow("yesterdaySale a real number")
            << with(document(9, 1, 2, {}), QStringLiteral("yesterdaySale"), Value::fromDouble(2.0)) << 50 << int(Total)
            << qint64(9) << qint64(0) << true << qsizetype(0) << qint64(0) << 0.0
            << QStringLiteral("yesterdaySale is not an integer") + keepRest;
        // max - (-1) would be 2^63, one more than a qint64 can hold.
        QTest::newRow("a difference beyond 64 bits")
            << document(9, max, -1, {}) << 50 << int(Total) << qint64(9) << qint64(0) << true << qsizetype(0)
            << qint64(0) << 0.0 << QStringLiteral("todaySale - yesterdaySale does not fit 64 bits");
        // min - 0 fits in 64 bits, but its absolute value, 2^63, does not, so the check has to
        // cover the sign change as well as the subtraction.
        QTest::newRow("a difference of -2^63 has no absolute value")
            << document(9, min, 0, {}) << 50 << int(Total) << qint64(9) << qint64(0) << true << qsizetype(0)
            << qint64(0) << 0.0 << QStringLiteral("todaySale - yesterdaySale does not fit 64 bits");
        // The trend is complete by now: 1 against 2 is down by 1.
        QTest::newRow("targetManager absent")
            << with(document(9, 1, 2, {}), QStringLiteral("targetManager"), std::nullopt) << 50 << int(Trend)
            << qint64(9) << qint64(1) << false << qsizetype(0) << qint64(0) << 0.0
            << QStringLiteral("targetManager is absent - the targets keep their values");
        QTest::newRow("targetManager a map")
            << with(document(9, 1, 2, {}), QStringLiteral("targetManager"), Value::fromMap({})) << 50 << int(Trend)
            << qint64(9) << qint64(1) << false << qsizetype(0) << qint64(0) << 0.0
            << QStringLiteral("targetManager is not an array - the targets keep their values");
        // The list is accepted without looking into its entries, so it is kept with its 1 entry.
        // The missing target is noticed only when the week's entry is read.
        QTest::newRow("the week's entry without a target")
            << document(9, 1, 2, {Value::fromMap({{QStringLiteral("week"), Value::fromInteger(50)}})}) << 50
            << int(Targets) << qint64(9) << qint64(1) << false << qsizetype(1) << qint64(0) << 0.0
            << QStringLiteral("target is absent") + keepRest;
        QTest::newRow("the week's target a text")
            << document(9, 1, 2, {entry(50, text)}) << 50 << int(Targets) << qint64(9) << qint64(1) << false
            << qsizetype(1) << qint64(0) << 0.0 << QStringLiteral("target is not an integer") + keepRest;
    }

    void derive()
    {
        QFETCH(ValueMap, fields);
        QFETCH(int, week);
        QFETCH(int, reached);
        QFETCH(QString, stoppedBecause);

        const DocumentFigures figures = figuresFromDocument(fields, week);

        // The step reached settles all four optionals: each must be set up to that step and empty
        // after it. A figure present beyond the stopping point fails as surely as a missing one.
        QCOMPARE(figures.total.has_value(), reached >= Total);
        QCOMPARE(figures.trend.has_value(), reached >= Trend);
        QCOMPARE(figures.targets.has_value(), reached >= Targets);
        QCOMPARE(figures.week.has_value(), reached >= Week);
        QCOMPARE(figures.stoppedBecause.value_or(QString()), stoppedBecause);
        if (figures.total)
            QTEST(*figures.total, "total");
        if (figures.trend) {
            QTEST(figures.trend->compare, "compare");
            QTEST(figures.trend->isUp, "isUp");
        }
        if (figures.targets) {
            QTEST(figures.targets->size(), "targetCount");
            // The list goes on exactly as stored, entries of other shapes included.
            QCOMPARE(*figures.targets, fields.value(QStringLiteral("targetManager")).toArray());
        }
        if (figures.week) {
            QTEST(figures.week->target, "target");
            QFETCH(double, share);
            // NaN is not equal to itself, so it needs its own test on both sides. The other shares
            // are compared exactly, which works because a single division of small integers rounds
            // to the same double as the literal in the row.
            QVERIFY2((std::isnan(share) && std::isnan(figures.week->share)) || figures.week->share == share,
                     qPrintable(QString::number(figures.week->share)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDocumentFigures)
#include "tst_documentfigures.moc"
