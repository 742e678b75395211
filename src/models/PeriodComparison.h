#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

namespace larkboard {

/// The period of the same number of days that ends the day before first; nothing when last is
/// before first or the period would start before the calendar does.
[[nodiscard]] std::optional<std::pair<QDate, QDate>> previousPeriod(QDate first, QDate last);

/// The earlier days a range is set against.
struct ComparedDays
{
    QDate first;
    QDate last;
    /// The range runs past today: only its days up to today count, set against as many first
    /// days of the period before it (a week so far against the same days of last week).
    bool partial = false;
    /// The range's last day that counts: today when partial, its own last day otherwise.
    QDate countedUntil;

    friend bool operator==(const ComparedDays &, const ComparedDays &) = default;
};

/// The days to compare the range first..last with on the given day: the whole previous period
/// when the range lies wholly before today (or wholly after it, where nothing has been sold
/// yet to cut), else the days up to today against as many days from the previous period's start.
[[nodiscard]] std::optional<ComparedDays> comparedDays(QDate first, QDate last, QDate today);

/// The tooltip of the comparison line: "so với cùng kỳ: 06/12–08/12" for part of a range,
/// "so với kỳ trước: 29/11–05/12" for a whole one.
[[nodiscard]] QString comparedDaysText(const ComparedDays &days);

/// What is known of the totals of a range and of the period before it.
struct PeriodTotals
{
    /// The range's total, once its answer came in whole.
    std::optional<qint64> current;
    /// The range's own request failed: there is nothing to compare.
    bool currentFailed = false;
    /// The earlier period's total, once its answer came in whole.
    std::optional<qint64> previous;
    /// The earlier period's request failed or its answer could not be read whole.
    bool previousFailed = false;
};

/// The line that compares a range's total with the period before it.
struct PeriodComparison
{
    enum class Trend { Unknown, Rising, Falling };

    Trend trend = Trend::Unknown;
    /// "▲ 12,3% so với kỳ trước", "▼ 4,0% so với kỳ trước", or "–" while nothing can be said.
    QString text;
    /// The same in words, for screen readers: "tăng 12,3% so với kỳ trước".
    QString spoken;

    friend bool operator==(const PeriodComparison &, const PeriodComparison &) = default;
};

/// The change from previous to current in per cent, one decimal after a Vietnamese decimal
/// comma, halves rounded away from zero, thousands grouped with dots, without a sign:
/// 112 against 100 gives "12,0", 1 against 3 gives "66,7". Empty against 0.
[[nodiscard]] QString percentChangeText(qint64 current, qint64 previous);

/// The line for these totals; nothing when it is not shown at all (either request failed).
/// Without both totals, or against an earlier total of 0 or less, it reads "–". A total equal
/// to the earlier one counts as rising, as the live cards count an unchanged day.
[[nodiscard]] std::optional<PeriodComparison> comparePeriods(const PeriodTotals &totals);

} // namespace larkboard
