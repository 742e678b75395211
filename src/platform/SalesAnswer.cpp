/*
 * Reads the sales service's JSON answer into chart records, their days and a running total.
 * readSalesHistory checks the document first, then takes the records one by one, each through its
 * quantity and then its date, and the first fault ends the reading with an error that names the
 * record's index. An empty array is a complete answer with a total of 0.
 */
#include "SalesAnswer.h"

#include "StrictJson.h"

#include <QRegularExpression>
#include <QtNumeric>

#include <optional>

namespace larkboard {

namespace {

// The text a value stands for when used as a label: a string's content, any other value's
// JSON text. Null stands for nothing.
std::optional<QString> textForm(const JsonValue &value)
{
    switch (value.kind) {
    case JsonValue::Kind::Null:
        return std::nullopt;
    case JsonValue::Kind::String:
        return value.text;
    default:
        // A date sent as the bare number 20240115 is therefore labelled "20", from its JSON text.
        return value.source.toString();
    }
}

// The first two characters, counting a surrogate pair as one.
std::optional<QString> dayLabel(const QString &text)
{
    qsizetype end = 0;
    for (int characters = 0; characters < 2; ++characters) {
        // Text that runs out before the second character has no label: "5" passes the first round
        // and fails here on the second.
        if (end >= text.size())
            return std::nullopt;
        end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    }
    return text.left(end);
}

// The whole day a date text names, for the chart's weeks, months and full day titles; the
// label keeps the first two characters whatever the form.
QDate dayOf(const QString &text)
{
    // The \2 demands the same separator twice, so "05/03/2024" is 5 March 2024 while "05/03-2024"
    // names no day. Digits that fit the pattern but no calendar, such as "31/02/2024", give an
    // invalid QDate.
    static const QRegularExpression dayFirst(QStringLiteral("^(\\d{2})([/.-])(\\d{2})\\2(\\d{4})(?:$|[ T])"));
    static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:$|[ T])"));
    if (const QRegularExpressionMatch match = dayFirst.match(text); match.hasMatch())
        return QDate(match.captured(4).toInt(), match.captured(3).toInt(), match.captured(1).toInt());
    if (const QRegularExpressionMatch match = yearFirst.match(text); match.hasMatch())
        return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    return {};
}

bool isWholeNumberText(QStringView source)
{
    // The spelling decides, not the value: 5.0 and 1e3 are refused although both are whole.
    return !source.contains(u'.') && !source.contains(u'e') && !source.contains(u'E');
}

} // namespace

SalesHistoryAnswer readSalesHistory(QStringView json)
{
    SalesHistoryAnswer answer;
    const std::optional<JsonValue> document = readStrictJson(json);
    if (!document) {
        answer.error = QStringLiteral("the answer is not JSON");
        return answer;
    }
    if (document->kind != JsonValue::Kind::Array) {
        answer.error = QStringLiteral("the answer is not a JSON array");
        return answer;
    }

    for (qsizetype index = 0; index < qsizetype(document->items.size()); ++index) {
        const JsonValue &item = document->items[size_t(index)];
        // Returns the answer with what earlier records put into it, so a fault at index 2 still
        // leaves records 0 and 1.
        const auto stopAt = [&](const QString &why) {
            answer.error = QStringLiteral("record %1: %2").arg(index).arg(why);
            return answer;
        };
        const JsonValue *quantity = item.member(u"soldQuantity");
        if (!quantity)
            return stopAt(QStringLiteral("no soldQuantity"));
        if (quantity->kind != JsonValue::Kind::Number)
            return stopAt(QStringLiteral("soldQuantity is not a number"));
        if (!isWholeNumberText(quantity->source))
            return stopAt(QStringLiteral("soldQuantity %1 is not an integer").arg(quantity->source));
        bool fits = false;
        const qint64 value = quantity->source.toLongLong(&fits);
        if (!fits)
            return stopAt(QStringLiteral("soldQuantity %1 is out of range").arg(quantity->source));
        // The sum goes into a local first, so an overflow leaves answer.total at its last valid
        // value.
        qint64 total = 0;
        if (qAddOverflow(answer.total, value, &total))
            return stopAt(QStringLiteral("the total overflows"));
        answer.total = total;

        const JsonValue *date = item.member(u"date");
        // A null date has no text form and is treated like a missing one.
        const std::optional<QString> dateText = date ? textForm(*date) : std::nullopt;
        if (!dateText)
            return stopAt(QStringLiteral("no date"));
        const std::optional<QString> label = dayLabel(*dateText);
        if (!label)
            return stopAt(QStringLiteral("date \"%1\" is shorter than two characters").arg(*dateText));
        // Both lists grow together, so days[i] belongs to records[i]; a date in an unknown form
        // adds an invalid day instead of skipping one.
        answer.records.append(SaleDataModel{*label, QString::number(value)});
        answer.days.append(dayOf(*dateText));
    }
    return answer;
}

} // namespace larkboard
