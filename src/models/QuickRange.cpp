/*
 * Works in two steps that share no state: a view's key becomes an enumerator, and an enumerator
 * becomes an inclusive pair of days. Today is passed in, so the result depends on the arguments
 * alone.
 */
#include "QuickRange.h"

#include <array>

namespace larkboard {

std::pair<QDate, QDate> quickRangeDays(QuickRange range, QDate today)
{
    switch (range) {
    case QuickRange::Today:
        return {today, today};
    case QuickRange::Last7Days:
        return {today.addDays(-6), today};
    case QuickRange::ThisWeek: {
        // Qt counts Monday 1 to Sunday 7; the week starts on the Sunday, which is today itself
        // on a Sunday.
        const QDate sunday = today.addDays(-(today.dayOfWeek() % 7));
        // On Thursday 17/12/2026 dayOfWeek() is 4, so the pair is 13/12 to 19/12; unlike the other
        // ranges, this one can end after today.
        return {sunday, sunday.addDays(6)};
    }
    case QuickRange::ThisMonth:
        return {QDate(today.year(), today.month(), 1), today};
    case QuickRange::Last30Days:
        return {today.addDays(-29), today};
    case QuickRange::ThisYear:
        return {QDate(today.year(), 1, 1), today};
    }
    return {today, today};
}

std::optional<QuickRange> quickRangeFromKey(const QString &key)
{
    static const std::array<std::pair<QLatin1StringView, QuickRange>, 6> keys{{
        {QLatin1StringView("today"), QuickRange::Today},
        {QLatin1StringView("last7Days"), QuickRange::Last7Days},
        {QLatin1StringView("thisWeek"), QuickRange::ThisWeek},
        {QLatin1StringView("thisMonth"), QuickRange::ThisMonth},
        {QLatin1StringView("last30Days"), QuickRange::Last30Days},
        {QLatin1StringView("thisYear"), QuickRange::ThisYear},
    }};
    for (const auto &[name, range] : keys) {
        // The match is exact, case included: "Today" finds nothing.
        if (key == name)
            return range;
    }
    return std::nullopt;
}

} // namespace larkboard
