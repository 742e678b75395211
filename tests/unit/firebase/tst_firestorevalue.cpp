// Firestore values: conversion from and to the wire messages, equality, timestamps.

#include "platform/firebase/FirestoreValue.h"
#include "platform/firebase/ValueCodec.h"

#include <QTest>

#include <bit>
#include <limits>

using namespace larkboard;
namespace v1 = google::firestore::v1;

namespace {

// Takes values through decodeValue() and encodeValue() and compares the serialized bytes, since a
// comparison of numbers would miss a changed sign of zero or NaN payload. The small builders make
// wire messages, everyType() gathers them into one nested map, and decoded() turns a wire message
// into a Value or stops the program. Other tests work on Value alone: equality, accessors of the
// wrong type, and timestamps turned into local time and back. The last ones check the place named
// in a decoding error and the quoting of field paths.
v1::Value wireInteger(qint64 value)
{
    v1::Value wire;
    wire.set_integer_value(value);
    return wire;
}

v1::Value wireDouble(double value)
{
    v1::Value wire;
    wire.set_double_value(value);
    return wire;
}

v1::Value wireTimestamp(qint64 seconds, qint32 nanos)
{
    v1::Value wire;
    wire.mutable_timestamp_value()->set_seconds(seconds);
    wire.mutable_timestamp_value()->set_nanos(nanos);
    return wire;
}

/// A map holding every type the service knows, at several depths.
v1::Value everyType()
{
    v1::Value root;
    auto &fields = *root.mutable_map_value()->mutable_fields();
    fields["null"].set_null_value(google::protobuf::NULL_VALUE);
    fields["true"].set_boolean_value(true);
    fields["false"].set_boolean_value(false);
    fields["min"] = wireInteger(std::numeric_limits<qint64>::min());
    fields["max"] = wireInteger(std::numeric_limits<qint64>::max());
    fields["tenth"] = wireDouble(0.1);
    // Equal to 0.0 under ==, so the comparison of bytes is what notices a lost sign.
    fields["negativeZero"] = wireDouble(-0.0);
    fields["denormal"] = wireDouble(std::numeric_limits<double>::denorm_min());
    fields["infinity"] = wireDouble(-std::numeric_limits<double>::infinity());
    // A quiet NaN with extra bits set below the quiet bit. Code that replaced it with a standard
    // NaN would change the bytes.
    fields["nanWithPayload"] = wireDouble(std::bit_cast<double>(quint64(0x7ff8dead0000beefULL)));
    fields["nanos"] = wireTimestamp(1797148800, 123456789);
    // One nanosecond before the epoch: nanos count forward even when seconds is negative, so -1 s
    // + 0.999999999 s.
    fields["beforeEpoch"] = wireTimestamp(-1, 999999999);
    // The length is given because the text holds a zero byte, where a plain C string would end. 17
    // counts UTF-8 bytes, not characters: ầ and ✓ take three each, the emoji four.
    fields["text"].set_string_value(std::string("Tuần \0 ✓ 😀", 17));
    // A leading byte-order mark is text like any other, in values and in field names.
    fields["byteOrderMark"].set_string_value("\xEF\xBB\xBF"
                                             "kept");
    fields["\xEF\xBB\xBF"
           "name"]
        = wireInteger(2);
    // The length keeps the leading zero byte. \377 cannot occur in UTF-8, so a detour through text
    // would damage these bytes.
    fields["bytes"].set_bytes_value(std::string("\0\1\2\377", 4));
    fields["reference"].set_reference_value("projects/p/databases/(default)/documents/LARK/a");
    fields["geo"].mutable_geo_point_value()->set_latitude(-33.8688);
    fields["geo"].mutable_geo_point_value()->set_longitude(151.2093);
    // The call alone selects the array type and leaves it empty; without it the field would have
    // no type at all and could not be decoded.
    fields["emptyArray"].mutable_array_value();
    fields["emptyMap"].mutable_map_value();
    fields["odd key.with`marks"] = wireInteger(1);
    // Integer 1 and double 1.0 stand side by side to show that the type is kept even where the
    // numbers are equal.
    auto *array = fields["array"].mutable_array_value();
    *array->add_values() = wireInteger(1);
    *array->add_values() = wireDouble(1.0);
    v1::Value *nested = array->add_values();
    (*nested->mutable_map_value()->mutable_fields())["deeper"] = fields["geo"];
    return root;
}

// Protobuf maps have no fixed order, so two equal messages could serialize differently.
// Deterministic mode sorts the keys, which makes the bytes comparable within one run.
std::string deterministicBytes(const v1::Value &value)
{
    std::string bytes;
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    value.SerializeToCodedStream(&coded);
    // The coded stream writes into a buffer larger than needed. Trim() gives back the unused end,
    // and it must do so before the string is returned, as the stream's destructor would come too
    // late.
    coded.Trim();
    return bytes;
}

// For input that must decode: an error ends the whole test program through qFatal(), so callers
// need no check. Tests that expect an error call decodeValue() themselves.
Value decoded(const v1::Value &wire)
{
    DecodedValue result = decodeValue(wire);
    if (const auto *error = std::get_if<QString>(&result))
        qFatal("cannot decode: %s", qPrintable(*error));
    return std::get<Value>(result);
}

Value map(std::initializer_list<std::pair<const QString, Value>> fields)
{
    return Value::fromMap(ValueMap(fields));
}

} // namespace

class tst_FirestoreValue : public QObject
{
    Q_OBJECT

private slots:
    void everyTypeSurvivesTheRoundTripBitForBit();
    void decodedValuesReadAsTheirTypes();
    void equalityComparesWholeValues_data();
    void equalityComparesWholeValues();
    void accessorsOfAnotherTypeAnswerEmpty();
    void timestampsConvertToLocalTime_data();
    void timestampsConvertToLocalTime();
    void valueWithoutTypeIsReportedWithItsPlace();
    void fieldPathsQuoteWhatIsNotAPlainName_data();
    void fieldPathsQuoteWhatIsNotAPlainName();
};

void tst_FirestoreValue::everyTypeSurvivesTheRoundTripBitForBit()
{
    const v1::Value original = everyType();
    v1::Value written;
    encodeValue(decoded(original), &written);
    QCOMPARE(deterministicBytes(written), deterministicBytes(original));

    // A whole document too, as it comes from a Listen message.
    v1::Document document;
    document.set_name("projects/p/databases/(default)/documents/LARK/a");
    *document.mutable_fields() = original.map_value().fields();
    document.mutable_update_time()->set_seconds(1797148800);
    document.mutable_update_time()->set_nanos(42000);
    const DecodedDocument snapshot = decodeDocument(document);
    QVERIFY(std::holds_alternative<DocumentSnapshot>(snapshot));
    QCOMPARE(std::get<DocumentSnapshot>(snapshot).updateTime, (Timestamp{1797148800, 42000}));
    v1::Value fieldsAgain;
    // The document's fields are wrapped in a map value again, so they can be compared with the
    // same original as above.
    encodeValue(Value::fromMap(std::get<DocumentSnapshot>(snapshot).fields), &fieldsAgain);
    QCOMPARE(deterministicBytes(fieldsAgain), deterministicBytes(original));
}

void tst_FirestoreValue::decodedValuesReadAsTheirTypes()
{
    const ValueMap fields = decoded(everyType()).toMap();
    QVERIFY(fields.value("null").isNull());
    QCOMPARE(fields.value("true").toBool(), true);
    QCOMPARE(fields.value("min").toInteger(), std::numeric_limits<qint64>::min());
    // QCOMPARE allows a tiny difference between doubles, so this checks the accessor; the exact
    // bits are the round trip's concern.
    QCOMPARE(fields.value("tenth").toDouble(), 0.1);
    QCOMPARE(fields.value("nanos").toTimestamp(), (Timestamp{1797148800, 123456789}));
    QCOMPARE(fields.value("text").toString(), QString::fromUtf8("Tuần \0 ✓ 😀", 17));
    QCOMPARE(fields.value("bytes").toBytes(), QByteArray("\0\1\2\377", 4));
    QCOMPARE(fields.value("reference").toReference(),
             QStringLiteral("projects/p/databases/(default)/documents/LARK/a"));
    QCOMPARE(fields.value("geo").toGeoPoint().longitude, 151.2093);
    const ValueList array = fields.value("array").toArray();
    QCOMPARE(array.size(), 3);
    QVERIFY(array.at(0).isInteger());
    QVERIFY(array.at(1).isDouble());
    QVERIFY(array.at(2).toMap().value("deeper").isGeoPoint());
    QVERIFY(fields.value("emptyArray").isArray());
    QVERIFY(fields.value("emptyMap").isMap());
}

void tst_FirestoreValue::equalityComparesWholeValues_data()
{
    QTest::addColumn<Value>("left");
    QTest::addColumn<Value>("right");
    QTest::addColumn<bool>("equal");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Value entry = map({{"week", Value::fromInteger(50)}, {"target", Value::fromInteger(200)}});

    // The right side is built anew, so the two maps must be compared by content.
    QTest::newRow("same entry") << entry << map({{"week", Value::fromInteger(50)}, {"target", Value::fromInteger(200)}})
                                << true;
    QTest::newRow("one field differs") << entry
                                       << map({{"week", Value::fromInteger(50)}, {"target", Value::fromInteger(201)}})
                                       << false;
    // The extra field holds null, and a field that is null is not the same as one that is missing.
    QTest::newRow("extra field")
        << entry << map({{"week", Value::fromInteger(50)}, {"target", Value::fromInteger(200)}, {"x", Value()}})
        << false;
    QTest::newRow("integer and double") << Value::fromInteger(1) << Value::fromDouble(1.0) << false;
    // Here and in the next row equality departs from the double operator ==, for which NaN differs
    // from itself and the two zeros are equal.
    QTest::newRow("NaN and itself") << Value::fromDouble(nan) << Value::fromDouble(nan) << true;
    QTest::newRow("zero and negative zero") << Value::fromDouble(0.0) << Value::fromDouble(-0.0) << false;
    QTest::newRow("string and reference") << Value::fromString("a/b") << Value::fromReference("a/b") << false;
    QTest::newRow("nanoseconds count") << Value::fromTimestamp({5, 1}) << Value::fromTimestamp({5, 2}) << false;
    QTest::newRow("array order counts") << Value::fromArray({Value::fromInteger(1), Value::fromInteger(2)})
                                        << Value::fromArray({Value::fromInteger(2), Value::fromInteger(1)}) << false;
    // The rule for NaN has to hold at depth too: here it sits in a geo point, in a map, in an
    // array.
    QTest::newRow("nested NaN") << Value::fromArray({map({{"g", Value::fromGeoPoint({nan, 1.0})}})})
                                << Value::fromArray({map({{"g", Value::fromGeoPoint({nan, 1.0})}})}) << true;
    QTest::newRow("null and empty map") << Value() << Value::fromMap({}) << false;
}

void tst_FirestoreValue::equalityComparesWholeValues()
{
    QFETCH(Value, left);
    QFETCH(Value, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    // Asked both ways round, because a comparison that walked just the left map's fields would
    // overlook an extra one on the right.
    QCOMPARE(right == left, equal);
}

// Accessors do not convert: the text "12" is not parsed into a number, nor is the integer 12
// written out as text. The answer is the empty value of the type asked for.
void tst_FirestoreValue::accessorsOfAnotherTypeAnswerEmpty()
{
    const Value text = Value::fromString(QStringLiteral("12"));
    QCOMPARE(text.toInteger(), 0);
    QVERIFY(text.toArray().isEmpty());
    QVERIFY(text.toMap().isEmpty());
    QVERIFY(!text.toLocalDateTime().isValid());
    QVERIFY(Value::fromInteger(12).toString().isEmpty());
}

void tst_FirestoreValue::timestampsConvertToLocalTime_data()
{
    QTest::addColumn<Timestamp>("timestamp");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<bool>("valid");
    QTest::newRow("sub-millisecond dropped") << Timestamp{1797148800, 123999999} << Q_INT64_C(1797148800123) << true;
    // -1 s and 999000000 ns make -1000 + 999 = -1 ms.
    QTest::newRow("before 1970") << Timestamp{-1, 999000000} << Q_INT64_C(-1) << true;
    QTest::newRow("first instant Firestore allows") << Timestamp{-62135596800, 0} << Q_INT64_C(-62135596800000) << true;
    // The first second of the year 10000 in UTC. In rows that are not valid the milliseconds are a
    // filler, as the test returns before comparing them.
    QTest::newRow("past year 9999") << Timestamp{253402300800, 0} << Q_INT64_C(0) << false;
    // One more than the highest nanosecond count, 999999999; it is refused, not carried over into
    // the seconds.
    QTest::newRow("nanoseconds out of range") << Timestamp{0, 1000000000} << Q_INT64_C(0) << false;
}

void tst_FirestoreValue::timestampsConvertToLocalTime()
{
    QFETCH(Timestamp, timestamp);
    QFETCH(qint64, milliseconds);
    QFETCH(bool, valid);
    const QDateTime local = Value::fromTimestamp(timestamp).toLocalDateTime();
    QCOMPARE(local.isValid(), valid);
    if (!valid)
        return;
    QCOMPARE(local.timeSpec(), Qt::LocalTime);
    QCOMPARE(local.toMSecsSinceEpoch(), milliseconds);
    // Back from a date-time: the same instant, at millisecond precision.
    const Timestamp again = Value::fromDateTime(local).toTimestamp();
    QCOMPARE(again.seconds * 1000 + again.nanos / 1000000, milliseconds);
    // The sum above would also accept {0, -1000000} for -1 ms. This demands the form with nanos
    // from 0 up, here {-1, 999000000}.
    QVERIFY(again.nanos >= 0 && again.nanos < 1000000000);
}

// One field without a type, deep inside, makes the whole decoding fail instead of being dropped.
// The message gives the path to it, with array positions counted from zero.
void tst_FirestoreValue::valueWithoutTypeIsReportedWithItsPlace()
{
    v1::Value root = everyType();
    auto *array = (*root.mutable_map_value()->mutable_fields())["targetManager"].mutable_array_value();
    array->add_values()->set_integer_value(1);
    (*array->add_values()->mutable_map_value()->mutable_fields())["futureType"]; // no value set
    const DecodedValue result = decodeValue(root);
    QVERIFY(std::holds_alternative<QString>(result));
    QVERIFY2(std::get<QString>(result).contains(QStringLiteral("\"targetManager[1].futureType\"")),
             qPrintable(std::get<QString>(result)));
}

void tst_FirestoreValue::fieldPathsQuoteWhatIsNotAPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "targetManager"
                           << "targetManager";
    QTest::newRow("underscore and digits") << "_week2"
                                           << "_week2";
    QTest::newRow("leading digit") << "2nd"
                                   << "`2nd`";
    // Unquoted, the dot would separate two names and point at field b inside a.
    QTest::newRow("dot") << "a.b"
                         << "`a.b`";
    // With the C++ escapes removed, the name is we`i\rd and the path `we\`i\\rd`: inside the
    // quotes a backslash goes before both the backquote and the backslash.
    QTest::newRow("backquote and backslash") << "we`i\\rd"
                                             << "`we\\`i\\\\rd`";
    QTest::newRow("non-ASCII") << "tuần"
                               << "`tuần`";
}

void tst_FirestoreValue::fieldPathsQuoteWhatIsNotAPlainName()
{
    QFETCH(QString, name);
    QTEST(fieldPath(name), "path");
}

QTEST_APPLESS_MAIN(tst_FirestoreValue)
#include "tst_firestorevalue.moc"
