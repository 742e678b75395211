/*
 * Checks how the product controller turns document snapshots into the figures of two products,
 * Lark and LarkS, and how target entries are built, matched, removed and laid out as rows. Most
 * tests create a Fixture, feed it documents through applySnapshot and read the figures back,
 * either through the controller's paired properties or through the ProductFigures objects behind
 * them. The test clock decides which target entry belongs to the current week, so it has to be
 * right before a snapshot is applied. Console lines are collected in the Fixture and serve as
 * evidence of what was read or refused.
 */
#include "Edits.h"
#include "TestContext.h"
#include "controllers/ProductItem.h"
#include "controllers/StaleMark.h"
#include "controllers/TargetList.h"
#include "controllers/WindowsSizeController.h"
#include "runtime/ConsoleLog.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace larkboard;
using test::with;

namespace {

// The key of the week number, both in a stored target entry and in a display row.
const QString Week = QStringLiteral("week");

// Builds a stored entry through the program's own conversion, so that it has the shape the
// controller reads. The default creation date stays the same whatever week is passed; rows that
// need an older entry bring their own date.
Value entry(qint64 week, qint64 target, QDateTime created = QDateTime(QDate(2026, 12, 13), QTime(8, 30)))
{
    return targets::toValue(TargetEntry{week, created, target, 0});
}

// Wraps fields as an existing document with a fixed path and time. Tests for missing documents
// change the flags on the result.
DocumentSnapshot document(ValueMap fields)
{
    return DocumentSnapshot{true, QStringLiteral("projects/p/databases/(default)/documents/LARK/x"), std::move(fields),
                            Timestamp{1'700'000'000, 0}};
}

/// Sales 50, today 10 against 5, this week's target 100 (the test clock is Monday of week 50).
ValueMap baseFields()
{
    return {{QStringLiteral("saleData"), Value::fromInteger(50)},
            {QStringLiteral("todaySale"), Value::fromInteger(10)},
            {QStringLiteral("yesterdaySale"), Value::fromInteger(5)},
            {QStringLiteral("targetManager"), Value::fromArray({entry(49, 90), entry(50, 100)})}};
}

// One product's figures under common names, so that a test can be written once and run for either
// product.
struct Figures
{
    qint64 saleData;
    // The size of the difference between today and yesterday, without a sign; isUp holds the
    // direction. 80 against 100 gives 20 and false.
    qint64 compare;
    bool isUp;
    qsizetype targetCount;
    qint64 target;
    // A fraction of the target, not a percentage: 50 sold of 100 is 0.5. It can be infinite or NaN
    // when the target is 0.
    double percent;
};

// Reads the controller's paired properties. The values fill the struct by position, so their order
// must follow the order of its fields.
Figures figuresOf(const ProductItemController &products, Product product)
{
    if (product == Product::Lark)
        return {products.saleDataLark(),           products.larkCompare(), products.larkIsUp(),
                products.larkTargetsList().size(), products.larkTarget(),  products.percentLark()};
    return {products.saleDataLarkS(),           products.larkSCompare(), products.larkSIsUp(),
            products.larkSTargetsList().size(), products.larkSTarget(),  products.percentLarkS()};
}

// NaN compares unequal even to itself and needs its own case, while infinity passes the plain
// comparison. No tolerance is applied: 120 / 200 gives the same double as the literal 0.6.
bool sameReal(double left, double right)
{
    return (std::isnan(left) && std::isnan(right)) || left == right;
}

} // namespace

Q_DECLARE_METATYPE(ValueMap)
Q_DECLARE_METATYPE(Product)

/// The product data controller's snapshot handling and its target-list building, without a network.
class TestProductItem : public QObject
{
    Q_OBJECT

private:
    // A fresh set of services with both controllers for one test. The registry is handed the
    // controllers and the members only refer to them, so services must come first: members are
    // initialised in the order of declaration, and the other two are built from its context.
    struct Fixture
    {
        test::TestContext services;
        WindowsSizeController &window;
        ProductItemController &products;
        QStringList console;

        Fixture()
            : window(services.context->registry().obtain(std::make_unique<WindowsSizeController>(*services.context)))
            , products(services.context->registry().obtain(std::make_unique<ProductItemController>(*services.context)))
        {
            // The sink keeps a pointer to this object, so a Fixture must stay where it was created
            // until its destructor has run.
            setConsoleSink([this](const QString &line) { console.append(line); });
        }
        // Takes the sink away before the members are destroyed. Otherwise a line printed later
        // would be appended to a list that no longer exists.
        ~Fixture() { setConsoleSink({}); }
    };

private slots:
    // Before the first snapshot the figures are zero, and the direction is already up, in line
    // with the rule that a difference of zero counts as up.
    void initialValues()
    {
        Fixture fixture;
        for (const Product product : {Product::Lark, Product::LarkS}) {
            const Figures figures = figuresOf(fixture.products, product);
            QCOMPARE(figures.saleData, 0);
            QCOMPARE(figures.compare, 0);
            QVERIFY(figures.isUp);
            QCOMPARE(figures.targetCount, 0);
            QCOMPARE(figures.target, 0);
            QCOMPARE(figures.percent, 0.0);
        }
    }

    // Each row is a second snapshot on top of baseFields(). The last six columns are the state
    // after it, so a figure the snapshot did not reach is expected with its earlier value.
    void snapshot_data()
    {
        QTest::addColumn<Product>("product");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<qint64>("saleData");
        QTest::addColumn<qint64>("compare");
        QTest::addColumn<bool>("isUp");
        QTest::addColumn<qsizetype>("targetCount");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<double>("percent");

        const QDateTime monday(QDate(2026, 12, 14), QTime(10, 0));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        // Builds a complete document. The rows about faulty fields start from one of these and
        // spoil a single field, so that no other field can be the cause.
        const auto sales = [](qint64 saleData, qint64 today, qint64 yesterday, ValueList targets) {
            return ValueMap{{QStringLiteral("saleData"), Value::fromInteger(saleData)},
                            {QStringLiteral("todaySale"), Value::fromInteger(today)},
                            {QStringLiteral("yesterdaySale"), Value::fromInteger(yesterday)},
                            {QStringLiteral("targetManager"), Value::fromArray(std::move(targets))}};
        };
        // The state before each row: 50 sold, difference 5 up, 2 entries, target 100, share 0.5.

        QTest::newRow("equal days count as up")
            << Product::Lark << monday << true << sales(120, 7, 7, {entry(50, 200)}) << qint64(120) << qint64(0) << true
            << qsizetype(1) << qint64(200) << 0.6;
        // With an empty list there is no entry for this week, and target and share fall back to 0
        // instead of keeping 100 and 0.5.
        QTest::newRow("80 against 100 is down by 20")
            << Product::Lark << monday << true << sales(120, 80, 100, {}) << qint64(120) << qint64(20) << false
            << qsizetype(0) << qint64(0) << 0.0;
        // The entry of week 49 is passed over and the first one of week 50 is taken: 300 / 200 is
        // 1.5. The second one would have given 0.5.
        QTest::newRow("two entries of this week: the first counts")
            << Product::LarkS << monday << true << sales(300, 1, 0, {entry(49, 7), entry(50, 200), entry(50, 600)})
            << qint64(300) << qint64(1) << true << qsizetype(3) << qint64(200) << 1.5;
        // The week number alone decides the match and the year of creation is not looked at, so
        // the 2019 entry counts: 60 / 120 is 0.5.
        QTest::newRow("an entry of an earlier year with this week's number")
            << Product::Lark << monday << true
            << sales(60, 1, 0, {entry(50, 120, QDateTime(QDate(2019, 12, 9), QTime(9, 0)))}) << qint64(60) << qint64(1)
            << true << qsizetype(1) << qint64(120) << 0.5;
        // The share is a floating-point division without a special case for zero: 0 / 0 is NaN,
        // and 5 / 0 in the next row is infinity. A target of 0 that was found thus differs from no
        // target at all, which gives a share of 0.0.
        QTest::newRow("target 0 with nothing sold")
            << Product::Lark << monday << true << sales(0, 0, 0, {entry(50, 0)}) << qint64(0) << qint64(0) << true
            << qsizetype(1) << qint64(0) << nan;
        QTest::newRow("target 0 with sales") << Product::Lark << monday << true << sales(5, 0, 0, {entry(50, 0)})
                                             << qint64(5) << qint64(0) << true << qsizetype(1) << qint64(0) << infinity;
        // 2 January 2021 lies in ISO week 53, so under ISO numbering this entry would match. The
        // expected target and share of 0 pin the program's own numbering, as does 14 December 2026
        // counting as week 50 where ISO says 51.
        QTest::newRow("week 0 of a new year no longer matches week 53")
            << Product::Lark << QDateTime(QDate(2021, 1, 2), QTime(12, 0)) << true
            << sales(40, 3, 1, {entry(53, 100, QDateTime(QDate(2020, 12, 27), QTime(8, 0)))}) << qint64(40) << qint64(2)
            << true << qsizetype(1) << qint64(0) << 0.0;
        // The text entry is counted in the list but skipped in the search for this week's target,
        // which goes on to the next entry: 10 / 20 is 0.5.
        QTest::newRow("entries of other shapes are kept as they are")
            << Product::Lark << monday << true
            << sales(10, 0, 0, {Value::fromString(QStringLiteral("x")), entry(50, 20)}) << qint64(10) << qint64(0)
            << true << qsizetype(2) << qint64(20) << 0.5;

        // A missing or mistyped field ends the handling at its step; earlier steps keep their news.
        const Value text = Value::fromString(QStringLiteral("12"));
        QTest::newRow("deleted document changes nothing")
            << Product::Lark << monday << false << ValueMap{} << qint64(50) << qint64(5) << true << qsizetype(2)
            << qint64(100) << 0.5;
        // The total is read first. Without it the rest of the document is not used either,
        // although its other fields are good.
        QTest::newRow("saleData absent") << Product::Lark << monday << true
                                         << with(sales(9, 1, 2, {}), QStringLiteral("saleData"), std::nullopt)
                                         << qint64(50) << qint64(5) << true << qsizetype(2) << qint64(100) << 0.5;
        QTest::newRow("saleData a text") << Product::Lark << monday << true
                                         << with(sales(9, 1, 2, {}), QStringLiteral("saleData"), text) << qint64(50)
                                         << qint64(5) << true << qsizetype(2) << qint64(100) << 0.5;
        // The new total of 9 is kept, but the handling ends before the target step. The share
        // therefore remains 0.5 from the earlier 50 of 100 and is not worked out again from 9.
        QTest::newRow("todaySale absent")
            << Product::Lark << monday << true << with(sales(9, 1, 2, {}), QStringLiteral("todaySale"), std::nullopt)
            << qint64(9) << qint64(5) << true << qsizetype(2) << qint64(100) << 0.5;
        // A real number is not accepted in place of an integer, even when it is a whole one. The
        // comparison needs both days, so it stays at 5 as well.
        QTest::newRow("yesterdaySale a real number")
            << Product::Lark << monday << true
            << with(sales(9, 1, 2, {}), QStringLiteral("yesterdaySale"), Value::fromDouble(2.0)) << qint64(9)
            << qint64(5) << true << qsizetype(2) << qint64(100) << 0.5;
        // The comparison is already done here, 1 against 2, down by 1. List, target and share
        // remain those of the earlier snapshot.
        QTest::newRow("targetManager absent") << Product::Lark << monday << true
                                              << with(sales(9, 1, 2, {}), QStringLiteral("targetManager"), std::nullopt)
                                              << qint64(9) << qint64(1) << false << qsizetype(2) << qint64(100) << 0.5;
        QTest::newRow("targetManager a map") << Product::Lark << monday << true
                                             << with(sales(9, 1, 2, {}), QStringLiteral("targetManager"),
                                                     Value::fromMap({{Week, Value::fromInteger(50)}}))
                                             << qint64(9) << qint64(1) << false << qsizetype(2) << qint64(100) << 0.5;
        // The list is replaced before this week's entry is examined, so the count drops to 1 while
        // target and share keep their earlier values.
        QTest::newRow("this week's entry without a target")
            << Product::Lark << monday << true << sales(9, 1, 2, {Value::fromMap({{Week, Value::fromInteger(50)}})})
            << qint64(9) << qint64(1) << false << qsizetype(1) << qint64(100) << 0.5;
        // The largest 64-bit number minus -1 is one more than the type can hold. The step ends the
        // handling like a missing field would: the total of 9 is in, but the difference stays at 5
        // and the empty target list is not taken over.
        QTest::newRow("a difference beyond 64 bits")
            << Product::Lark << monday << true << sales(9, std::numeric_limits<qint64>::max(), -1, {}) << qint64(9)
            << qint64(5) << true << qsizetype(2) << qint64(100) << 0.5;
    }

    void snapshot()
    {
        QFETCH(Product, product);
        QFETCH(QDateTime, now);
        QFETCH(bool, exists);
        QFETCH(ValueMap, fields);

        Fixture fixture;
        // The base document is applied in week 50 for every row, so that its target of 100 is
        // found. The row's own time is set only afterwards, as the new-year row would otherwise
        // start from a different state.
        fixture.services.clock.current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
        fixture.products.applySnapshot(product, document(baseFields()));
        // For Lark the base snapshot has already printed its total, and that line must not be
        // counted with those of the row.
        fixture.console.clear();
        fixture.services.clock.current = now;

        DocumentSnapshot snapshot = document(fields);
        snapshot.exists = exists;
        fixture.products.applySnapshot(product, snapshot);

        const Figures figures = figuresOf(fixture.products, product);
        // QTEST compares with the column of that name, and the types must agree exactly, which is
        // why the rows spell out qint64 and qsizetype.
        QTEST(figures.saleData, "saleData");
        QTEST(figures.compare, "compare");
        QTEST(figures.isUp, "isUp");
        QTEST(figures.targetCount, "targetCount");
        QTEST(figures.target, "target");
        // The share is fetched by hand because the table holds NaN and infinity, which sameReal
        // compares.
        QFETCH(double, percent);
        QVERIFY2(sameReal(figures.percent, percent), qPrintable(QString::number(figures.percent)));

        // Only Lark's total goes to the console, once per snapshot that carries one.
        const bool totalRead = exists && fields.value(QStringLiteral("saleData")).isInteger();
        const QStringList expected
            = product == Product::Lark && totalRead ? QStringList{QString::number(figures.saleData)} : QStringList{};
        QCOMPARE(fixture.console, expected);

        // The base document and the row both went to one product, so the other must still have its
        // initial total.
        const Product other = product == Product::Lark ? Product::LarkS : Product::Lark;
        QCOMPARE(figuresOf(fixture.products, other).saleData, 0);
    }

    // Two kinds of absence are told apart: a document deleted while it is being watched leaves the
    // card alone, one that is absent from a stream's whole state clears the figures and marks the
    // card as stale.
    void missingDocumentMarksTheCard()
    {
        Fixture fixture;
        fixture.products.applySnapshot(Product::Lark, document(baseFields()));
        QVERIFY(!fixture.products.lark()->stale());
        // Attached after the first snapshot, so that one is not in the counts below.
        QSignalSpy applied(&fixture.products, &ProductItemController::snapshotApplied);

        // Deleted while watched: nothing changes.
        DocumentSnapshot deleted = document({});
        deleted.exists = false;
        fixture.products.applySnapshot(Product::Lark, deleted);
        QVERIFY(!fixture.products.lark()->stale());
        QCOMPARE(fixture.products.saleDataLark(), 50);

        // Not in a fresh stream's whole state: the old figures are not shown as current.
        DocumentSnapshot gone = deleted;
        gone.absentFromWholeState = true;
        fixture.products.applySnapshot(Product::Lark, gone);
        // Two snapshots have been applied since the spy was attached, and between them they raised
        // the signal once.
        QCOMPARE(applied.size(), 1);
        QCOMPARE(fixture.products.saleDataLark(), 0);
        QVERIFY(fixture.products.lark()->stale());
        QCOMPARE(fixture.products.lark()->staleDescription(), StaleMark::kNoDocument);
        // The mark belongs to one product; a missing Lark document says nothing about LarkS.
        QVERIFY(!fixture.products.larkS()->stale());

        // A document that turns up again removes the mark and brings the figures back without any
        // further call.
        fixture.products.applySnapshot(Product::Lark, document(baseFields()));
        QCOMPARE(applied.size(), 2);
        QVERIFY(!fixture.products.lark()->stale());
        QCOMPARE(fixture.products.saleDataLark(), 50);
    }

    // Total and target are both 0, so the share is NaN. As NaN is unequal to itself, a plain "has
    // it changed" test would report a new share for every identical snapshot, and this test guards
    // against that. The target list is the exception and signals again even with equal content.
    void sameSnapshotAgainOnlyRenewsTheList()
    {
        Fixture fixture;
        ValueMap fields = baseFields();
        fields.insert(QStringLiteral("targetManager"), Value::fromArray({entry(50, 0)}));
        fields.insert(QStringLiteral("saleData"), Value::fromInteger(0));
        fixture.products.applySnapshot(Product::Lark, document(fields));

        QSignalSpy list(&fixture.products, &ProductItemController::larkTargetsListChanged);
        // A QSignalSpy cannot be copied or moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> others;
        for (const auto signal :
             {&ProductItemController::saleDataLarkChanged, &ProductItemController::larkCompareChanged,
              &ProductItemController::larkIsUpChanged, &ProductItemController::larkTargetChanged,
              &ProductItemController::percentLarkChanged})
            others.push_back(std::make_unique<QSignalSpy>(&fixture.products, signal));

        fixture.products.applySnapshot(Product::Lark, document(fields)); // share stays NaN
        QCOMPARE(list.count(), 1);
        for (const auto &spy : others)
            QCOMPARE(spy->count(), 0);
    }

    // Only the exact name Lark selects the first product. Any other text in these rows, the empty
    // one and a different case included, leads to LarkS and not to a null pointer.
    void figuresOfAProductName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("first");

        QTest::newRow("Lark") << QStringLiteral("Lark") << true;
        QTest::newRow("LarkS") << QStringLiteral("LarkS") << false;
        QTest::newRow("no panel open") << QStringLiteral("none") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other case") << QStringLiteral("lark") << false;
    }

    void figuresOfAProductName()
    {
        QFETCH(QString, name);
        QFETCH(bool, first);
        Fixture fixture;
        ProductFigures *figures = fixture.products.figures(name);
        // Compares addresses: the lookup must return the very object that lark() and larkS() hand
        // out, since signals are connected to it.
        QCOMPARE(figures, first ? fixture.products.lark() : fixture.products.larkS());
        QCOMPARE(figures->productName(), first ? QStringLiteral("Lark") : QStringLiteral("LarkS"));
    }

    // The same figures can be reached through the ProductFigures object and through the
    // controller's paired properties. One snapshot must raise each signal once, and both ways must
    // then give equal values.
    void pairedPropertiesFollowTheFiguresObject()
    {
        Fixture fixture;
        ProductFigures &larkS = *fixture.products.larkS();
        QSignalSpy objectTotal(&larkS, &ProductFigures::totalChanged);
        QSignalSpy pairedTotal(&fixture.products, &ProductItemController::saleDataLarkSChanged);
        QSignalSpy pairedShare(&fixture.products, &ProductItemController::percentLarkSChanged);

        fixture.products.applySnapshot(Product::LarkS, document(baseFields()));

        QCOMPARE(objectTotal.count(), 1);
        QCOMPARE(pairedTotal.count(), 1);
        QCOMPARE(pairedShare.count(), 1);
        QCOMPARE(larkS.total(), fixture.products.saleDataLarkS());
        QCOMPARE(larkS.compare(), fixture.products.larkSCompare());
        QCOMPARE(larkS.targetRows(), fixture.products.larkSTargetsList());
        QCOMPARE(larkS.target(), 100);
        QCOMPARE(larkS.share(), fixture.products.percentLarkS());
        QCOMPARE(fixture.products.lark()->total(), 0);
    }

    // A quantity is accepted when it consists of the digits 0 to 9 and fits into 64 bits. An empty
    // optional in the second column means the text is refused.
    void quantityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("target");

        QTest::newRow("empty") << QString() << std::optional<qint64>();
        // Leading zeros are skipped and the number is read as decimal, so 007 is 7.
        QTest::newRow("leading zeros") << QStringLiteral("007") << std::optional<qint64>(7);
        QTest::newRow("zero is a target") << QStringLiteral("0") << std::optional<qint64>(0);
        QTest::newRow("largest 64-bit") << QStringLiteral("9223372036854775807")
                                        << std::optional<qint64>(std::numeric_limits<qint64>::max());
        // One more than the largest value is refused; it is neither cut down to the limit nor
        // wrapped round.
        QTest::newRow("one beyond 64 bits") << QStringLiteral("9223372036854775808") << std::optional<qint64>();
        QTest::newRow("sign") << QStringLiteral("-5") << std::optional<qint64>();
        QTest::newRow("space") << QStringLiteral(" 5") << std::optional<qint64>();
        // Unicode counts this character as a decimal digit, so a check with QChar::isDigit would
        // let it through. The row demands the narrower rule.
        QTest::newRow("other script's digit") << QStringLiteral("٣") << std::optional<qint64>();
    }

    void quantityText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, target);
        const QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
        const auto built = TargetEntry::fromQuantityText(text, now);
        QCOMPARE(built.has_value(), target.has_value());
        // A refused text has no entry to look at, so the row ends here.
        if (!built)
            return;
        QCOMPARE(built->target, *target);
        // Week and creation date come from the time passed in, and nothing is completed yet.
        QCOMPARE(built->week, 50);
        QCOMPARE(built->complete, 0);
        QCOMPARE(built->createDate, now);
    }

    // The foreign entry has the same week and target as the plain one but also an owner. Matching
    // by week and target would confuse the two, so each is removed in turn with the other expected
    // to stay.
    void removingTheEntrySeen()
    {
        const Value foreign = Value::fromMap({{Week, Value::fromInteger(50)},
                                              {QStringLiteral("target"), Value::fromInteger(10)},
                                              {QStringLiteral("owner"), Value::fromString(QStringLiteral("other"))}});
        const Value plain = entry(50, 10);
        // The plain entry is in the list twice, at index 2 and at the end. Removing it takes the
        // one at index 2 and leaves the last.
        const ValueList list{entry(48, 1), foreign, plain, entry(51, 3), plain};

        // The first equal entry goes, matched by its whole value, not by its week.
        QCOMPARE(targets::without(list, plain), (ValueList{entry(48, 1), foreign, entry(51, 3), plain}));
        QCOMPARE(targets::without(list, foreign), (ValueList{entry(48, 1), plain, entry(51, 3), plain}));
        // No match gives an empty optional and not the unchanged list, so a caller can tell that
        // nothing was removed. Removing the only entry, below, gives a list that is present but
        // empty.
        QVERIFY(!targets::without(list, entry(50, 11)).has_value());
        QCOMPARE(targets::without({plain}, plain), ValueList{});
    }

    void displayRows()
    {
        // Sunday 01:00 local time shows that Sunday, whatever the offset to UTC.
        const QDateTime sundayEarly(QDate(2026, 12, 13), QTime(1, 0));
        constexpr qint64 Largest = std::numeric_limits<qint64>::max();
        // Three shapes in one list: an ordinary entry, one that has nothing but a completion
        // figure, and one with the largest numbers.
        const ValueList list{
            entry(50, 1234567890123, sundayEarly),
            Value::fromMap({{QStringLiteral("complete"), Value::fromDouble(12.345)}}),
            entry(Largest, Largest),
        };
        const QVariantList rows = targets::displayRows(list);
        QCOMPARE(rows.size(), 3);
        const QVariantMap first = rows.at(0).toMap();
        QCOMPARE(first.value(Week).toLongLong(), 50);
        QCOMPARE(first.value(QStringLiteral("weekText")).toString(), QStringLiteral("50"));
        QCOMPARE(first.value(QStringLiteral("evenWeek")).toBool(), true);
        QCOMPARE(first.value(QStringLiteral("dateText")).toString(), QStringLiteral("13/12/2026"));
        QCOMPARE(first.value(QStringLiteral("targetText")).toString(), QStringLiteral("1234567890123"));
        QCOMPARE(first.value(QStringLiteral("completeText")).toString(), QStringLiteral("0.00%"));
        const QVariantMap second = rows.at(1).toMap();
        // A field the entry lacks is not made up: the row has no week either, and its date text is
        // empty.
        QVERIFY(!second.contains(Week));
        QCOMPARE(second.value(QStringLiteral("dateText")).toString(), QString());
        // The completion figure is already in per cent and is only rounded to two decimals: 12.345
        // becomes 12.35%, with no factor of 100.
        QCOMPARE(second.value(QStringLiteral("completeText")).toString(), QStringLiteral("12.35%"));
        // The largest week and target come through digit for digit, and the week's parity with them
        // (as a double the week would round up to an even number).
        const QVariantMap largest = rows.at(2).toMap();
        QCOMPARE(largest.value(QStringLiteral("weekText")).toString(), QStringLiteral("9223372036854775807"));
        QCOMPARE(largest.value(QStringLiteral("evenWeek")).toBool(), false);
        QCOMPARE(largest.value(QStringLiteral("targetText")).toString(), QStringLiteral("9223372036854775807"));
    }

    void secondTargetOfTheWeekIsRefusedWithoutWriting()
    {
        Fixture fixture;
        // The administrator check has to pass first. Otherwise the refusal could come from missing
        // rights and not from the week.
        fixture.products.setAdminCheck([] { return true; });
        fixture.services.windowPlugin.answer({ScreenGeometry{QRectF(0, 0, 1920, 1100), 2.0}, {}});
        fixture.products.applySnapshot(Product::LarkS, document(baseFields()));
        fixture.console.clear();
        QSignalSpy alerts(&fixture.products, &ProductItemController::alertRequested);

        // The new entry gets its week from the test clock, week 50, for which baseFields() already
        // holds a target of 100. The quantity of 300 is different, so it is the week that leads to
        // the refusal.
        const auto sameWeek = fixture.products.newTargetEntry(QStringLiteral("300"));
        fixture.products.onCreateNewTarget(QStringLiteral("LarkS"), sameWeek);

        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("Target đã được đặt!"));
        // The alert's second argument is expected to be 1000 / 2 / 4 = 125 for the screen set up
        // above.
        QCOMPARE(alerts.at(0).at(1).toDouble(), 1000.0 / 2.0 / 4.0);
        QCOMPARE(fixture.console, QStringList{}); // no write was attempted
    }

    // A check that was never set counts the same as one that says no. Index 0 exists in the base
    // document, so the refusal cannot be put down to a wrong index.
    void nonAdministratorWritesNothing()
    {
        Fixture fixture;
        fixture.products.applySnapshot(Product::Lark, document(baseFields()));
        fixture.console.clear();
        for (const auto &isAdministrator : {std::function<bool()>{}, std::function<bool()>([] { return false; })}) {
            fixture.products.setAdminCheck(isAdministrator);
            fixture.products.onDeleteTarget(QStringLiteral("Lark"), 0);
            // One line per attempt is expected, and takeFirst() below empties the list so that the
            // next pass starts from zero again.
            QCOMPARE(fixture.console.size(), 1);
            QVERIFY(fixture.console.takeFirst().contains(QStringLiteral("not an administrator")));
        }
    }
};

QTEST_GUILESS_MAIN(TestProductItem)
#include "tst_productitem.moc"
