/*
 * Turns typed digits into a target entry, or into nothing when they are not a plain number.
 */
#include "TargetEntry.h"

#include "WeekNumber.h"

namespace larkboard {

std::optional<TargetEntry> TargetEntry::fromQuantityText(const QString &text, const QDateTime &now)
{
    if (text.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong() would also take a sign and surrounding spaces.
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    bool fits = false;
    const qint64 quantity = text.toLongLong(&fits, 10);
    if (!fits)
        return std::nullopt;
    return TargetEntry{weekNumber(now.date()), now, quantity, 0};
}

} // namespace larkboard
