#include "TargetEntry.h"

#include "WeekNumber.h"

namespace larkboard {

std::optional<TargetEntry> TargetEntry::fromQuantityText(const QString &text, const QDateTime &now)
{
    if (text.isEmpty())
        return std::nullopt;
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

Value TargetEntry::toValue() const
{
    return Value::fromMap({
        {QStringLiteral("week"), Value::fromInteger(week)},
        {QStringLiteral("createDate"), Value::fromDateTime(createDate)},
        {QStringLiteral("target"), Value::fromInteger(target)},
        {QStringLiteral("complete"), Value::fromInteger(complete)},
    });
}

namespace targets {

std::optional<qint64> weekOf(const Value &entry)
{
    if (!entry.isMap())
        return std::nullopt;
    const auto week = entry.toMap().constFind(QStringLiteral("week"));
    if (week == entry.toMap().cend() || !week->isInteger())
        return std::nullopt;
    return week->toInteger();
}

const Value *findWeek(const ValueList &list, qint64 week)
{
    for (const Value &entry : list) {
        if (weekOf(entry) == week)
            return &entry;
    }
    return nullptr;
}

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

QString numberText(const Value &value)
{
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 0);
    return {};
}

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
    const ValueMap fields = entry.toMap();
    QVariantMap row;
    if (const auto week = weekOf(entry))
        row.insert(QStringLiteral("week"), *week);
    const QDateTime created = fields.value(QStringLiteral("createDate")).toLocalDateTime();
    row.insert(QStringLiteral("dateText"), created.isValid() ? created.date().toString(QStringLiteral("dd/MM/yyyy")) : QString());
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

} // namespace targets

} // namespace larkboard
