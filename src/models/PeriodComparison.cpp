/*
 * Compares a period's total with that of the equally long period just before it and words the
 * result. The day functions choose which days to set side by side, shortening the earlier period
 * while the current one is still running. comparePeriods then takes the two totals and builds the
 * shown and spoken lines, leaving the arithmetic to percentChangeText.
 */
#include "PeriodComparison.h"

namespace larkboard {
namespace {

// Wide enough for a 64-bit difference times a thousand; the keyword keeps -Wpedantic quiet
// about the compiler's own type.
__extension__ using Wide = __int128;

} // namespace

std::optional<std::pair<QDate, QDate>> previousPeriod(QDate first, QDate last)
{
    if (!first.isValid() || !last.isValid() || last < first)
        return std::nullopt;
    // Both ends count, hence the 1: 10 to 16 March is 7 days, so the previous period is 3 to 9
    // March.
    const qint64 days = first.daysTo(last) + 1;
    const QDate start = first.addDays(-days);
    if (!start.isValid())
        return std::nullopt;
    return std::pair{start, first.addDays(-1)};
}

std::optional<ComparedDays> comparedDays(QDate first, QDate last, QDate today)
{
    const auto period = previousPeriod(first, last);
    if (!period)
        return std::nullopt;
    // On the last day itself the period counts as whole; outside the period, or with an invalid
    // `today`, nothing is cut either.
    if (!today.isValid() || today < first || today >= last)
        return ComparedDays{period->first, period->second, false, last};
    // With 10 to 16 March and today the 12th, two days have passed since the start, so the earlier
    // side is 3 to 5 March.
    return ComparedDays{period->first, period->first.addDays(first.daysTo(today)), true, today};
}

QString comparedDaysText(const ComparedDays &days)
{
    const QString format = QStringLiteral("dd/MM");
    return (days.partial ? QStringLiteral("so với cùng kỳ: ") : QStringLiteral("so với kỳ trước: "))
        + days.first.toString(format) + QStringLiteral("–") + days.last.toString(format);
}

// Gives the size of the change without a sign or "%"; the caller adds the direction. 1234 against
// 1000 gives 234 tenths and so "23,4".
QString percentChangeText(qint64 current, qint64 previous)
{
    // Exact in 128 bits for any two 64-bit totals: tenths of a per cent, rounded half up on the
    // magnitude, which is half away from zero on the signed change.
    if (previous == 0)
        return {};
    // Widened before subtracting, as the difference of two 64-bit totals can overflow 64 bits.
    const Wide change = static_cast<Wide>(current) - previous;
    const Wide magnitude = change < 0 ? -change : change;
    const Wide divisor = previous < 0 ? -static_cast<Wide>(previous) : previous;
    const Wide tenths = (magnitude * 2000 + divisor) / (2 * divisor);

    Wide whole = tenths / 10;
    QString digits;
    int placed = 0;
    // Digits are built from the right with a dot before every further group of three, so 12400
    // becomes "12.400"; the loop runs at least once, so zero still prints "0".
    do {
        if (placed > 0 && placed % 3 == 0)
            digits.prepend(u'.');
        digits.prepend(QChar(u'0' + static_cast<int>(whole % 10)));
        whole /= 10;
        ++placed;
    } while (whole > 0);
    return digits + u',' + QChar(u'0' + static_cast<int>(tenths % 10));
}

std::optional<PeriodComparison> comparePeriods(const PeriodTotals &totals)
{
    // A failed total gives no line at all, while a missing one, or a previous total of zero or
    // less, gives a dash.
    if (totals.currentFailed || totals.previousFailed)
        return std::nullopt;
    PeriodComparison line;
    if (!totals.current || !totals.previous || *totals.previous <= 0) {
        line.text = QStringLiteral("–");
        line.spoken = QStringLiteral("không có số liệu kỳ trước");
        return line;
    }
    const QString percent = percentChangeText(*totals.current, *totals.previous) + u'%';
    // Equal totals count as rising, "▲ 0,0%". The direction comes from the totals, not the rounded
    // text, so a tiny fall reads "▼ 0,0%".
    const bool rising = *totals.current >= *totals.previous;
    line.trend = rising ? PeriodComparison::Trend::Rising : PeriodComparison::Trend::Falling;
    line.text = (rising ? QStringLiteral("▲ ") : QStringLiteral("▼ ")) + percent + QStringLiteral(" so với kỳ trước");
    line.spoken
        = (rising ? QStringLiteral("tăng ") : QStringLiteral("giảm ")) + percent + QStringLiteral(" so với kỳ trước");
    return line;
}

} // namespace larkboard
