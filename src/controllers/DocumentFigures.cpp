/*
 * Derives the figures from a document's fields in a fixed sequence: total, trend, target list,
 * then the week's target and share reached. A step whose input is absent or of the wrong type
 * records why in stoppedBecause and returns what is done so far. The order therefore matters: a
 * missing todaySale keeps the total but also costs the targets.
 */
#include "DocumentFigures.h"

#include "TargetList.h"

#include <cstdlib>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559, "the share reached relies on IEEE division by zero");

namespace larkboard {
namespace {

/// The integer field a step needs; otherwise nothing, with the reason in `stoppedBecause`.
std::optional<qint64> integerField(const ValueMap &fields, const QString &name, std::optional<QString> &stoppedBecause)
{
    const auto found = fields.constFind(name);
    if (found != fields.cend() && found->isInteger())
        return found->toInteger();
    stoppedBecause = name
        + (found == fields.cend() ? QStringLiteral(" is absent") : QStringLiteral(" is not an integer"))
        + QStringLiteral(" - the remaining figures keep their values");
    return std::nullopt;
}

} // namespace

DocumentFigures figuresFromDocument(const ValueMap &fields, int week)
{
    DocumentFigures figures;
    figures.total = integerField(fields, QStringLiteral("saleData"), figures.stoppedBecause);
    if (!figures.total)
        return figures;

    const auto today = integerField(fields, QStringLiteral("todaySale"), figures.stoppedBecause);
    if (!today)
        return figures;
    const auto yesterday = integerField(fields, QStringLiteral("yesterdaySale"), figures.stoppedBecause);
    if (!yesterday)
        return figures;
    qint64 difference = 0;
    // The lowest 64-bit value is refused although the subtraction fits, since std::abs cannot
    // represent its magnitude: -1 minus the highest value lands exactly there.
    if (qSubOverflow(*today, *yesterday, &difference) || difference == std::numeric_limits<qint64>::min()) {
        figures.stoppedBecause = QStringLiteral("todaySale - yesterdaySale does not fit 64 bits");
        return figures;
    }
    // Size and direction are kept apart: 40 after 55 gives 15 and false, equal days give 0 and
    // true.
    figures.trend = DocumentFigures::Trend{std::abs(difference), !(*today < *yesterday)};

    const auto targetManager = fields.constFind(QStringLiteral("targetManager"));
    if (targetManager == fields.cend() || !targetManager->isArray()) {
        figures.stoppedBecause = QStringLiteral("targetManager")
            + (targetManager == fields.cend() ? QStringLiteral(" is absent") : QStringLiteral(" is not an array"))
            + QStringLiteral(" - the targets keep their values");
        return figures;
    }
    figures.targets = targetManager->toArray();

    const Value *thisWeek = targets::findWeek(*figures.targets, week);
    // A week not in the list counts as a target of 0 with no stop reason, unlike a listed week
    // without an integer target, which leaves the week unset.
    if (!thisWeek) {
        figures.week = DocumentFigures::WeekTarget{0, 0.0};
        return figures;
    }
    const auto target = integerField(thisWeek->toMap(), QStringLiteral("target"), figures.stoppedBecause);
    if (!target)
        return figures;
    // Dividing as doubles keeps the fraction, 30 of 40 being 0.75, and lets a target of 0 yield
    // infinity, or NaN when the total is 0 too.
    figures.week
        = DocumentFigures::WeekTarget{*target, static_cast<double>(*figures.total) / static_cast<double>(*target)};
    return figures;
}

} // namespace larkboard
