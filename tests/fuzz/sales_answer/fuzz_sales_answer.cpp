// The sales-history answer as it comes off the network: the first line of the input is the
// Content-Type header, the rest the body. Checks what must hold for any answer: the total is
// the sum of the records (plus the quantity of the record a bad date stopped), the records are
// the array's objects in order, and reading an answer made of the records gives them back.

#include "FuzzSupport.h"
#include "platform/SalesAnswer.h"
#include "platform/http/RestCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace larkboard;

namespace {

qint64 quantityOf(const SaleDataModel &record)
{
    bool ok = false;
    const qint64 quantity = record.soldQuantity.toLongLong(&ok);
    FUZZ_EXPECT(ok && QString::number(quantity) == record.soldQuantity,
                "a record's quantity is the plain decimal text of a 64-bit integer");
    return quantity;
}

qint64 sumOf(const QList<SaleDataModel> &records)
{
    qint64 sum = 0;
    for (const SaleDataModel &record : records) {
        // The answer's total passed through every partial sum, so none of them overflows.
        FUZZ_EXPECT(!qAddOverflow(sum, quantityOf(record), &sum), "the records' quantities overflow");
    }
    return sum;
}

// Two characters, a surrogate pair counting as one, with no pair split at the end.
bool isTwoCharacters(const QString &label)
{
    return label.toUcs4().size() == 2;
}

bool isFirstTwoCharactersOf(const QString &label, const QString &text)
{
    const bool splitsPair
        = label.size() < text.size() && label.back().isHighSurrogate() && text[label.size()].isLowSurrogate();
    return isTwoCharacters(label) && text.startsWith(label) && !splitsPair;
}

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

// What the service would send for exactly these records.
QString answerOf(const QList<SaleDataModel> &records)
{
    QString out = QStringLiteral("[");
    for (const SaleDataModel &record : records) {
        if (out.size() > 1)
            out += u',';
        out += QStringLiteral("{\"date\":%1,\"soldQuantity\":%2}").arg(jsonString(record.date), record.soldQuantity);
    }
    return out + u']';
}

// Qt's JSON reader as a second opinion on the items, where both readers accept the text. Its
// numbers are doubles, which a 64-bit integer converts to exactly as the text does.
void compareWithQtReader(const QString &text, const SalesHistoryAnswer &answer, qint64 recordsSum)
{
    const QByteArray utf8 = text.toUtf8();
    if (QString::fromUtf8(utf8) != text)
        return; // lone surrogates or a leading byte order mark: Qt's reader would see other text
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return;
    const QJsonArray items = document.array();
    FUZZ_EXPECT(answer.records.size() <= items.size(), "more records than objects");
    if (answer.complete())
        FUZZ_EXPECT(answer.records.size() == items.size(), "a complete answer has a record for every object");
    for (qsizetype index = 0; index < answer.records.size(); ++index) {
        const SaleDataModel &record = answer.records[index];
        FUZZ_EXPECT(items[index].isObject(), "a record came from something other than an object");
        const QJsonObject item = items[index].toObject();
        FUZZ_EXPECT(item.value(u"soldQuantity").isDouble(), "a record without a numeric soldQuantity");
        FUZZ_EXPECT(double(quantityOf(record)) == item.value(u"soldQuantity").toDouble(),
                    "a record's quantity differs from its object's soldQuantity (records out of order?)");
        if (item.value(u"date").isString())
            FUZZ_EXPECT(isFirstTwoCharactersOf(record.date, item.value(u"date").toString()),
                        "a record's date is not the first two characters of its object's date");
    }
    // Only the object a bad date stopped at counts in the total without a record.
    if (const qint64 unrecorded = answer.total - recordsSum; unrecorded != 0) {
        const qsizetype stop = answer.records.size();
        FUZZ_EXPECT(stop < items.size() && items[stop].toObject().value(u"soldQuantity").isDouble()
                        && double(unrecorded) == items[stop].toObject().value(u"soldQuantity").toDouble(),
                    "the total holds more than the records and the object processing stopped at");
    }
}

void checkAnswer(const QString &text, const SalesHistoryAnswer &answer)
{
    const qint64 recordsSum = sumOf(answer.records);
    for (const SaleDataModel &record : answer.records)
        FUZZ_EXPECT(isTwoCharacters(record.date), "a record's date label is not two characters");
    if (answer.complete())
        FUZZ_EXPECT(answer.total == recordsSum, "a complete answer's total is not the sum of its records");
    compareWithQtReader(text, answer, recordsSum);

    const SalesHistoryAnswer again = readSalesHistory(answerOf(answer.records));
    FUZZ_EXPECT(again.complete(), "an answer made of valid records is refused");
    FUZZ_EXPECT(again.records == answer.records, "an answer made of records gives other records back");
    FUZZ_EXPECT(again.total == recordsSum, "an answer made of records has another total");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const std::optional<QString> text = decodeBody(body, contentType);
    if (!contentType.toLower().contains("charset")) {
        FUZZ_EXPECT(text && *text == QString::fromLatin1(body), "a body without a charset is not read as ISO-8859-1");
    }
    if (!text)
        return 0;
    checkAnswer(*text, readSalesHistory(*text));
    return 0;
}
