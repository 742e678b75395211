#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace larkboard {

/// How the chart sums the days of a sales history: each day alone, the weeks that weekly
/// targets are filed under, or calendar months.
enum class SalesGrouping { Day, Week, Month };

/// One day of a sales history: the day it counts for and its sold quantity.
struct DailySale
{
    QDate day;
    qint64 quantity = 0;
};

/// The days of one period summed: a day, a target week or a calendar month.
struct SalesGroup
{
    /// The period: a day; a Sunday-to-Saturday week cut at the ends of its year, as targets
    /// number weeks; or a calendar month. Invalid for a day the history could not date.
    QDate first;
    QDate last;
    qint64 total = 0;
    /// The history covers only part of the period: a range that starts or ends inside it, or a
    /// period that is still running. Only the first and the last group can be partial.
    bool partial = false;
    /// The days of the period the history covers, when partial.
    QDate firstCovered;
    QDate lastCovered;
};

/// The days summed into periods, in calendar order (for Day: one group per record, in the
/// records' order). Records without a valid day are left out of weeks and months. A sum that
/// would leave the 64-bit range stays at its limit.
[[nodiscard]] QList<SalesGroup> groupSales(const QList<DailySale> &days, SalesGrouping grouping);

/// What the period is called: "14/12/2026", "Tuần 50", "12/2026"; a partial period ends in
/// kPartialMark. With weekYear a week also names its year, "Tuần 1/2027", for a history whose
/// weeks fall in more than one year.
[[nodiscard]] QString groupTitle(const SalesGroup &group, SalesGrouping grouping, bool weekYear = false);

/// Whether the dated groups fall in more than one calendar year.
[[nodiscard]] bool spansYears(const QList<SalesGroup> &groups);

/// The period in ISO 8601 for files: the day "2026-12-14"; a week by its first day
/// ("2026-12-13"; weeks do not cross years, so the week of 1 January starts that day); the month
/// "2026-12".
[[nodiscard]] QString groupIsoText(const SalesGroup &group, SalesGrouping grouping);

/// Marks the title of a period the history covers only in part.
inline constexpr char16_t kPartialMark = u'*';

} // namespace larkboard
