#pragma once

#include "platform/firebase/FirestoreValue.h"

#include <QString>

#include <optional>

namespace larkboard {

/// What one product document says about the product's figures, in the order a snapshot is
/// handled: total, then trend, then target list, then this week's target and share. Handling
/// stops at the first field it needs that is absent or of another type; the figures of that step
/// and of every later one stay empty (the product keeps its previous values there), and
/// `stoppedBecause` says why.
struct DocumentFigures
{
    struct Trend
    {
        /// |todaySale - yesterdaySale|
        qint64 compare = 0;
        /// todaySale is not below yesterdaySale
        bool isUp = true;
    };
    struct WeekTarget
    {
        /// `target` of the first entry filed under the week, 0 without one.
        qint64 target = 0;
        /// The total divided by `target` (IEEE: +inf or NaN against 0), 0.0 without an entry.
        double share = 0.0;
    };

    std::optional<qint64> total;
    std::optional<Trend> trend;
    /// The `targetManager` array as stored.
    std::optional<ValueList> targets;
    std::optional<WeekTarget> week;
    std::optional<QString> stoppedBecause;
};

/// The figures a product document's fields give in week `week` (weekNumber of today).
[[nodiscard]] DocumentFigures figuresFromDocument(const ValueMap &fields, int week);

} // namespace larkboard
