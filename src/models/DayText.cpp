/*
 * Converts between days and their text forms, checking both the pattern and the calendar when
 * reading.
 */
#include "DayText.h"

#include <QRegularExpression>

namespace larkboard {

std::optional<QDate> readDayText(const QString &text)
{
    // The back-reference \2 demands the same separator twice, so "2026/02-03" is refused.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})([-/])(\\d{2})\\2(\\d{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    // The pattern lets "2026-02-30" through; the calendar check rejects it.
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString dayText(QDate day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString endOfDayText(QDate day)
{
    return dayText(day) + QStringLiteral(" 23:59:59.999");
}

} // namespace larkboard
