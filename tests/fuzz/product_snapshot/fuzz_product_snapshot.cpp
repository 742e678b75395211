// Product documents (the input is a larkboard.fuzz.ProductScript: a clock and a sequence of
// snapshots, each for one of the two products) decoded and handed to the product controller's
// snapshot handler. Whatever the fields hold: a snapshot changes only its own product's
// figures; each figure notifies exactly when its value changes, at most once per snapshot;
// the trend is never negative; a missing document changes nothing; and a readable
// document's sales figure and target list become the controller's as they are.

#include "FuzzSupport.h"
#include "RecordingWindowPlugin.h"
#include "ValueWire.h"
#include "fuzz_inputs.pb.h"

#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "platform/Clock.h"
#include "platform/firebase/ValueCodec.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

using namespace larkboard;

namespace {

// Time stands still while an input runs: the test sets current once, before the controllers exist,
// and the snapshots do not advance it.
class FixedClock final : public Clock
{
public:
    [[nodiscard]] QDateTime now() const override { return current; }
    QDateTime current;
};

// The figures that notify only on a change, in the order of their signals below.
enum Figure { SaleData, Compare, IsUp, Target, Percent, FigureCount };

// A copy of one product's getters, taken before and after a snapshot so that the two can be
// compared. figuresOf() fills it by position, so the order of the members must match both of its
// initialiser lists.
struct Figures
{
    qint64 saleData = 0;
    qint64 compare = 0;
    bool isUp = true;
    qint64 target = 0;
    double percent = 0.0;
    QVariantList targetRows;
    ValueList targets;

    // Covers the five scalar figures only, in the order of Figure, so that an index into the
    // result is also an index into a product's notification counts. The target list is left to
    // sameFigures().
    [[nodiscard]] std::array<bool, FigureCount> differencesFrom(const Figures &other) const
    {
        // NaN (nothing sold against a target of 0) counts as equal to itself.
        const bool samePercent = percent == other.percent || (std::isnan(percent) && std::isnan(other.percent));
        return {saleData != other.saleData, compare != other.compare, isUp != other.isUp, target != other.target,
                !samePercent};
    }
};

Figures figuresOf(const ProductItemController &products, Product product)
{
    if (product == Product::Lark)
        return {products.saleDataLark(), products.larkCompare(),     products.larkIsUp(),      products.larkTarget(),
                products.percentLark(),  products.larkTargetsList(), products.targets(product)};
    return {products.saleDataLarkS(), products.larkSCompare(),     products.larkSIsUp(),     products.larkSTarget(),
            products.percentLarkS(),  products.larkSTargetsList(), products.targets(product)};
}

// Stricter than differencesFrom(): the rows and the raw target values must match too. It serves
// where nothing at all may have changed.
bool sameFigures(const Figures &left, const Figures &right)
{
    for (bool differs : left.differencesFrom(right)) {
        if (differs)
            return false;
    }
    return left.targetRows == right.targetRows && left.targets == right.targets;
}

// Notifications received, per product: the five figures, then the target list.
struct Notifications
{
    // The first index is a Product cast to a number, and applyAndCheck() reaches the other product
    // as 1 - own. Both rest on Lark being 0 and LarkS being 1.
    std::array<std::array<int, FigureCount + 1>, 2> counts{};

    void connectTo(ProductItemController &products)
    {
        using Signal = void (ProductItemController::*)();
        // Rows follow Product and columns follow Figure, with the target list last. A signal in
        // the wrong place would be counted for another figure and make a correct snapshot fail.
        const std::array<std::array<Signal, FigureCount + 1>, 2> signalTable{{
            {&ProductItemController::saleDataLarkChanged, &ProductItemController::larkCompareChanged,
             &ProductItemController::larkIsUpChanged, &ProductItemController::larkTargetChanged,
             &ProductItemController::percentLarkChanged, &ProductItemController::larkTargetsListChanged},
            {&ProductItemController::saleDataLarkSChanged, &ProductItemController::larkSCompareChanged,
             &ProductItemController::larkSIsUpChanged, &ProductItemController::larkSTargetChanged,
             &ProductItemController::percentLarkSChanged, &ProductItemController::larkSTargetsListChanged},
        }};
        for (size_t product = 0; product < 2; ++product) {
            // The bound is inclusive because the target list sits at index FigureCount, one past
            // the last scalar figure.
            for (size_t figure = 0; figure <= FigureCount; ++figure) {
                // The lambda keeps a pointer to this object, so it must not move or go away while
                // the controller can still emit.
                QObject::connect(&products, signalTable[product][figure], &products,
                                 [this, product, figure] { ++counts[product][figure]; });
            }
        }
    }
};

// A missing field and a field of another type give the same nullopt; callers treat both as a
// figure that cannot be read.
std::optional<qint64> integerField(const ValueMap &fields, const QString &name)
{
    const auto found = fields.constFind(name);
    return found != fields.cend() && found->isInteger() ? std::optional(found->toInteger()) : std::nullopt;
}

// Everything a snapshot needs for its target list to be taken: the three counts, a difference
// of the two daily counts that fits 64 bits with its magnitude, and a list.
std::optional<ValueList> acceptedTargetList(const ValueMap &fields)
{
    const auto sold = integerField(fields, QStringLiteral("saleData"));
    const auto today = integerField(fields, QStringLiteral("todaySale"));
    const auto yesterday = integerField(fields, QStringLiteral("yesterdaySale"));
    qint64 difference = 0;
    // Two results are ruled out. With today at the 64-bit maximum and yesterday at -1 the
    // subtraction overflows. With today at -1 and yesterday at the maximum it gives exactly the
    // minimum, which fits but has no positive counterpart.
    if (!sold || !today || !yesterday || qSubOverflow(*today, *yesterday, &difference)
        || difference == std::numeric_limits<qint64>::min())
        return std::nullopt;
    const auto list = fields.constFind(QStringLiteral("targetManager"));
    if (list == fields.cend() || !list->isArray())
        return std::nullopt;
    return list->toArray();
}

// Records both products' figures, applies one snapshot, then checks the notifications and figures
// against that record. A document that decoding refuses is skipped without touching the
// controller.
void applyAndCheck(ProductItemController &products, Notifications &notifications, const fuzz::ProductSnapshot &step)
{
    DecodedDocument decoded = decodeDocument(step.document());
    auto *snapshot = std::get_if<DocumentSnapshot>(&decoded);
    if (!snapshot)
        return;
    // Set after decoding, so a missing document can still carry fields, and the check further down
    // shows that they are ignored.
    snapshot->exists = !step.missing();

    const Product product = step.second_product() ? Product::LarkS : Product::Lark;
    const Product other = step.second_product() ? Product::Lark : Product::LarkS;
    const size_t own = static_cast<size_t>(product);
    const Figures before = figuresOf(products, product);
    const Figures otherBefore = figuresOf(products, other);
    // Cleared right before the snapshot is applied, so the counts below belong to this step alone.
    notifications.counts = {};

    products.applySnapshot(product, *snapshot);

    const Figures after = figuresOf(products, product);
    FUZZ_EXPECT(sameFigures(figuresOf(products, other), otherBefore), "a snapshot changed the other product's figures");
    for (int count : notifications.counts[1 - own])
        FUZZ_EXPECT(count == 0, "a snapshot notified a change of the other product");
    const std::array<bool, FigureCount> changed = after.differencesFrom(before);
    // Sales going from 5 to 7 must give a count of 1 for SaleData, and staying at 5 a count of 0.
    // Two signals for one change fail as well.
    for (size_t figure = 0; figure < FigureCount; ++figure) {
        FUZZ_EXPECT(notifications.counts[own][figure] == (changed[figure] ? 1 : 0),
                    "a figure notified without changing, changed without notifying, or notified twice");
    }
    FUZZ_EXPECT(notifications.counts[own][FigureCount] <= 1, "the target list notified twice for one snapshot");
    FUZZ_EXPECT(after.compare >= 0, "the trend against yesterday is negative");

    // The checks after this block expect fields to be taken, which holds only for a document that
    // exists.
    if (!snapshot->exists) {
        FUZZ_EXPECT(sameFigures(after, before) && notifications.counts[own][FigureCount] == 0,
                    "a missing document changed the figures");
        return;
    }
    // Needs only saleData itself: the figure must be taken even when the daily counts or the list
    // are unusable.
    if (const auto sold = integerField(snapshot->fields, QStringLiteral("saleData")))
        FUZZ_EXPECT(after.saleData == *sold, "the document's sales figure was not taken");
    if (const auto list = acceptedTargetList(snapshot->fields)) {
        FUZZ_EXPECT(after.targets == *list, "the document's target list was not taken as it is");
        FUZZ_EXPECT(after.targetRows.size() == list->size(), "the target manager does not show one row per entry");
        // Exactly one notification is expected even when the new list equals the old one, unlike
        // the scalar figures, which stay silent without a change.
        FUZZ_EXPECT(notifications.counts[own][FigureCount] == 1, "a new target list was not announced");
    } else {
        FUZZ_EXPECT(notifications.counts[own][FigureCount] == 0 && after.targets == before.targets,
                    "the target list changed with a document that does not pass the checks before it");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    fuzz::silenceProtobufLog();
    // Console lines go to a sink that drops them.
    setConsoleSink([](const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ProductScript script;
    if (!script.ParseFromArray(data, int(size)))
        return 0;

    // Two years of 366 days, or 63,244,800 seconds. The remainder keeps the clock within that
    // distance of the start date, whatever offset the script holds: an offset of 63,244,801 moves
    // it by one second.
    constexpr qint64 kClockRange = 2 * 366 * 24 * 3600;
    FixedClock clock;
    clock.current = QDateTime(QDate(2026, 12, 14), QTime(10, 0)).addSecs(script.clock_offset_seconds() % kClockRange);
    test::RecordingWindowPlugin windowPlugin;
    Settings settings;
    settings.larkDocument = QStringLiteral("LarkDocument00000001");
    settings.larkSDocument = QStringLiteral("LarkSDocument0000002");
    // The context is given the addresses of the clock and the window plugin. Both are declared
    // before it and so are destroyed after it.
    AppContext context(PlatformServices{settings, nullptr, &windowPlugin, &clock, nullptr});
    context.registry().obtain(std::make_unique<WindowsSizeController>(context));
    ProductItemController &products = context.registry().obtain(std::make_unique<ProductItemController>(context));

    Notifications notifications;
    notifications.connectTo(products);
    // Stays true once set, so the single check after the loop covers every snapshot of the script.
    bool alerted = false;
    QObject::connect(&products, &ProductItemController::alertRequested, &products, [&alerted] { alerted = true; });

    // One controller takes the whole script, so each step starts from the figures the earlier ones
    // left. That is why the checks compare with a record taken before the step and not with
    // defaults.
    for (const fuzz::ProductSnapshot &step : script.snapshots())
        applyAndCheck(products, notifications, step);
    FUZZ_EXPECT(!alerted, "snapshot handling asked for an alert");
    return 0;
}
