/*
 * Converts stored target entries to and from the forms the program works with. Lookups go through
 * weekOf, which gives nothing for an entry of the wrong shape, so a malformed entry is passed over
 * rather than failing the whole list. Display rows are built one per entry in list order,
 * malformed ones included, so a row's index is also its entry's index in the list.
 */
#include "TargetList.h"

namespace larkboard::targets {

Value toValue(const TargetEntry &entry)
{
    return Value::fromMap({
        {QStringLiteral("week"), Value::fromInteger(entry.week)},
        {QStringLiteral("createDate"), Value::fromDateTime(entry.createDate)},
        {QStringLiteral("target"), Value::fromInteger(entry.target)},
        {QStringLiteral("complete"), Value::fromInteger(entry.complete)},
    });
}

std::optional<qint64> weekOf(const Value &entry)
{
    if (!entry.isMap())
        return std::nullopt;
    const auto week = entry.toMap().constFind(QStringLiteral("week"));
    if (week == entry.toMap().cend() || !week->isInteger())
        return std::nullopt;
    return week->toInteger();
}

// The result points into `list`, so it holds only while that list lives unchanged; null when no
// entry matches. An entry without a week never equals `week`.
const Value *findWeek(const ValueList &list, qint64 week)
{
    for (const Value &entry : list) {
        if (weekOf(entry) == week)
            return &entry;
    }
    return nullptr;
}

// Works on a copy and leaves `list` as it was. Of two identical entries only the first goes.
std::optional<ValueList> without(const ValueList &list, const Value &seen)
{
    const qsizetype index = list.indexOf(seen);
    if (index < 0)
        return std::nullopt;
    ValueList remaining = list;
    remaining.removeAt(index);
    return remaining;
}

namespace {

// A double is rounded to a whole number, so 50.0 reads "50"; any other kind of value gives an
// empty text.
QString numberText(const Value &value)
{
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 0);
    return {};
}

// An integer gets its decimals as text instead of passing through a double, which could not hold
// every 64-bit value: 80 gives "80.00%", and the double 12.5 gives "12.50%".
QString percentText(const Value &value)
{
    if (value.isInteger())
        return QString::number(value.toInteger()) + QStringLiteral(".00%");
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 2) + u'%';
    return {};
}

} // namespace

QVariantMap displayRow(const Value &entry)
{
    const ValueMap &fields = entry.toMap();
    QVariantMap row;
    if (const auto week = weekOf(entry)) {
        row.insert(QStringLiteral("week"), *week);
        // The number above is a double in the view; these stay exact for the largest week.
        row.insert(QStringLiteral("weekText"), QString::number(*week));
        row.insert(QStringLiteral("evenWeek"), *week % 2 == 0);
    }
    const QDateTime created = fields.value(QStringLiteral("createDate")).toLocalDateTime();
    row.insert(QStringLiteral("dateText"),
               created.isValid() ? created.date().toString(QStringLiteral("dd/MM/yyyy")) : QString());
    row.insert(QStringLiteral("targetText"), numberText(fields.value(QStringLiteral("target"))));
    row.insert(QStringLiteral("completeText"), percentText(fields.value(QStringLiteral("complete"))));
    return row;
}

QVariantList displayRows(const ValueList &list)
{
    QVariantList rows;
    rows.reserve(list.size());
    for (const Value &entry : list)
        rows.append(displayRow(entry));
    return rows;
}

} // namespace larkboard::targets
