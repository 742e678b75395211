/*
 * Sums dated sales into weeks or months and puts the resulting periods into words. Each dated
 * record is mapped to the bounds of its period, added to the group keyed by the period's first
 * day, and widens the span the whole history covers. That span is known only after the last
 * record, so partial is set in a second pass. The text functions work from a group's first day
 * alone, which is enough because no period crosses a year.
 */
#include "SalesGrouping.h"

#include "WeekNumber.h"

#include <QtNumeric>

#include <algorithm>
#include <limits>
#include <map>

namespace larkboard {
namespace {

struct Period
{
    QDate first;
    QDate last;
};

// The Sunday-to-Saturday week of the day, cut at the ends of its year as weekNumber counts.
Period weekOf(QDate day)
{
    // Friday 01/01/2027 has its Sunday on 27/12/2026, so its week is cut to 01/01–02/01/2027,
    // while 27/12 to 31/12 form a group of their own.
    const QDate sunday = day.addDays(-(day.dayOfWeek() % 7));
    return {std::max(sunday, QDate(day.year(), 1, 1)), std::min(sunday.addDays(6), QDate(day.year(), 12, 31))};
}

Period monthOf(QDate day)
{
    const QDate first(day.year(), day.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

qint64 saturatingAdd(qint64 sum, qint64 value)
{
    qint64 result = 0;
    if (!qAddOverflow(sum, value, &result))
        return result;
    // An addition overflows only when both operands have the same sign, so the sign of value tells
    // which limit was passed.
    return value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

QList<SalesGroup> groupSales(const QList<DailySale> &days, SalesGrouping grouping)
{
    QList<SalesGroup> groups;
    if (grouping == SalesGrouping::Day) {
        groups.reserve(days.size());
        for (const DailySale &sale : days)
            groups.append(SalesGroup{sale.day, sale.day, sale.quantity, false, sale.day, sale.day});
        return groups;
    }

    // Keyed by the period's first day, so the groups come out in calendar order whatever the
    // order of the records.
    std::map<qint64, SalesGroup> byPeriod;
    QDate covers;
    QDate coveredTo;
    for (const DailySale &sale : days) {
        if (!sale.day.isValid())
            continue;
        const Period period = grouping == SalesGrouping::Week ? weekOf(sale.day) : monthOf(sale.day);
        auto [found, added] = byPeriod.try_emplace(period.first.toJulianDay());
        SalesGroup &group = found->second;
        if (added) {
            group.first = period.first;
            group.last = period.last;
            group.firstCovered = sale.day;
            group.lastCovered = sale.day;
        }
        group.total = saturatingAdd(group.total, sale.quantity);
        group.firstCovered = std::min(group.firstCovered, sale.day);
        group.lastCovered = std::max(group.lastCovered, sale.day);
        covers = covers.isValid() ? std::min(covers, sale.day) : sale.day;
        coveredTo = coveredTo.isValid() ? std::max(coveredTo, sale.day) : sale.day;
    }
    groups.reserve(qsizetype(byPeriod.size()));
    // With records from 09/12 to 20/12/2026, the week from 06/12 starts before them and the one
    // from 20/12 ends after them, on 26/12, so both are partial; the week 13/12–19/12 is whole.
    for (auto &[key, group] : byPeriod) {
        // Gaps inside the history are the service's to explain; only its two ends cut periods.
        group.partial = group.first < covers || group.last > coveredTo;
        groups.append(group);
    }
    return groups;
}

QString groupTitle(const SalesGroup &group, SalesGrouping grouping, bool weekYear)
{
    QString title;
    switch (grouping) {
    case SalesGrouping::Day:
        return group.first.toString(QStringLiteral("dd/MM/yyyy"));
    case SalesGrouping::Week:
        // Any day of the week would give the same number, so a cut week can be numbered by its
        // first day: 01/01/2027 gives (1 - 6 + 10) / 7 = 0.
        title = QStringLiteral("Tuần %1").arg(weekNumber(group.first));
        if (weekYear)
            title += u'/' + QString::number(group.first.year());
        break;
    case SalesGrouping::Month:
        title = group.first.toString(QStringLiteral("MM/yyyy"));
        break;
    }
    if (group.partial)
        title += QChar(kPartialMark);
    return title;
}

bool spansYears(const QList<SalesGroup> &groups)
{
    // QDate has no year 0, so 0 can stand for "no dated group seen yet".
    int year = 0;
    for (const SalesGroup &group : groups) {
        if (!group.first.isValid())
            continue;
        if (year != 0 && group.first.year() != year)
            return true;
        year = group.first.year();
    }
    return false;
}

QString groupIsoText(const SalesGroup &group, SalesGrouping grouping)
{
    return group.first.toString(grouping == SalesGrouping::Month ? QStringLiteral("yyyy-MM")
                                                                 : QStringLiteral("yyyy-MM-dd"));
}

} // namespace larkboard
