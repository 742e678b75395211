#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

namespace larkboard {

/// The ranges the dashboard offers in one step, each relative to today.
enum class QuickRange {
    Today, ///< today alone
    Last7Days, ///< the six days before today and today
    ThisWeek, ///< Sunday to Saturday of the week that holds today
    ThisMonth, ///< the first of this month to today
    Last30Days, ///< the 29 days before today and today
    ThisYear, ///< 1 January to today
};

/// The first and last day of the range as seen on the given day.
[[nodiscard]] std::pair<QDate, QDate> quickRangeDays(QuickRange range, QDate today);

/// The range a view names by its key ("today", "last7Days", "thisWeek", "thisMonth",
/// "last30Days", "thisYear"); nothing for any other text.
[[nodiscard]] std::optional<QuickRange> quickRangeFromKey(const QString &key);

} // namespace larkboard
