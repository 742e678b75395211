/*
 * Translates Firestore messages into the program's own values, documents and watch events, and
 * values back into messages. Decoding is recursive: decodeFields() and decodeAt() call each other
 * down through maps and arrays, building the path of the current value on the way. The first value
 * that cannot be read ends the whole decoding, and its reason is handed up in place of a result.
 * Encoding follows the same structure but writes straight into the message it is given and reports
 * nothing. The functions keep no state between calls.
 */
#include "ValueCodec.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace larkboard {

namespace v1 = google::firestore::v1;

namespace {

QString fromUtf8(const std::string &text)
{
    // QString::fromUtf8 drops a leading byte order mark; here it is content, and a string or a
    // field name that begins with U+FEFF must be written back as it came.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The length is passed explicitly, so a zero character inside the text does not end it.
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// `where` names the place of the value in its document, for the error message only.
DecodedValue decodeAt(const v1::Value &value, const QString &where);

// Decodes one level of named fields, for a document as well as for a nested map. Protobuf maps
// have no fixed order, so with two unreadable fields either one may be the one reported.
DecodedValue decodeFields(const google::protobuf::Map<std::string, v1::Value> &fields, const QString &where)
{
    ValueMap map;
    for (const auto &[name, field] : fields) {
        const QString key = fromUtf8(name);
        DecodedValue decoded = decodeAt(field, where.isEmpty() ? key : where + u'.' + key);
        // The reason needs no additions on its way up: the path was completed on the way down.
        if (auto *error = std::get_if<QString>(&decoded))
            return std::move(*error);
        map.insert(key, std::get<Value>(std::move(decoded)));
    }
    return Value::fromMap(std::move(map));
}

// Decodes one value and extends the path for what lies inside it. An unreadable field b in the
// third element of the array a is reported at "a[2].b": decodeFields() gives "a", the array case
// adds "[2]", and decodeFields() adds ".b".
DecodedValue decodeAt(const v1::Value &value, const QString &where)
{
    switch (value.value_type_case()) {
    case v1::Value::kNullValue:
        return Value();
    case v1::Value::kBooleanValue:
        return Value::fromBool(value.boolean_value());
    case v1::Value::kIntegerValue:
        return Value::fromInteger(value.integer_value());
    case v1::Value::kDoubleValue:
        return Value::fromDouble(value.double_value());
    case v1::Value::kTimestampValue:
        return Value::fromTimestamp(decodeTimestamp(value.timestamp_value()));
    case v1::Value::kStringValue:
        return Value::fromString(fromUtf8(value.string_value()));
    case v1::Value::kBytesValue:
        // Built from pointer and size, because bytes may contain zeros.
        return Value::fromBytes(
            QByteArray(value.bytes_value().data(), static_cast<qsizetype>(value.bytes_value().size())));
    case v1::Value::kReferenceValue:
        return Value::fromReference(fromUtf8(value.reference_value()));
    case v1::Value::kGeoPointValue:
        return Value::fromGeoPoint(GeoPoint{value.geo_point_value().latitude(), value.geo_point_value().longitude()});
    case v1::Value::kArrayValue: {
        ValueList list;
        list.reserve(value.array_value().values_size());
        for (int index = 0; index < value.array_value().values_size(); ++index) {
            DecodedValue decoded
                = decodeAt(value.array_value().values(index), where + u'[' + QString::number(index) + u']');
            if (auto *error = std::get_if<QString>(&decoded))
                return std::move(*error);
            list.append(std::get<Value>(std::move(decoded)));
        }
        return Value::fromArray(std::move(list));
    }
    case v1::Value::kMapValue:
        // The path goes on unchanged, since decodeFields() adds the dot and the field name itself.
        return decodeFields(value.map_value().fields(), where);
    // A kind of value that the generated classes do not know also ends up here: protobuf keeps it
    // as an unknown field and leaves the oneof unset.
    case v1::Value::VALUE_TYPE_NOT_SET:
        break;
    }
    return QStringLiteral("a value of a type this program does not know at \"%1\"").arg(where);
}

} // namespace

Timestamp decodeTimestamp(const google::protobuf::Timestamp &timestamp)
{
    return Timestamp{timestamp.seconds(), timestamp.nanos()};
}

void encodeTimestamp(const Timestamp &timestamp, google::protobuf::Timestamp *out)
{
    out->set_seconds(timestamp.seconds);
    out->set_nanos(timestamp.nanos);
}

DecodedValue decodeValue(const v1::Value &value)
{
    return decodeAt(value, QString());
}

// Writes the value into `out`, calling itself for the elements of arrays and maps. Setting one
// member of the message's oneof clears another that was set before, so the last kind written is
// the one that counts.
void encodeValue(const Value &value, v1::Value *out)
{
    switch (value.type()) {
    case Value::Type::Null:
        // Null is a kind of its own and must be set: a message with no kind at all is one that
        // decodeAt() refuses.
        out->set_null_value(google::protobuf::NULL_VALUE);
        return;
    case Value::Type::Boolean:
        out->set_boolean_value(value.toBool());
        return;
    case Value::Type::Integer:
        out->set_integer_value(value.toInteger());
        return;
    case Value::Type::Double:
        out->set_double_value(value.toDouble());
        return;
    case Value::Type::Timestamp:
        encodeTimestamp(value.toTimestamp(), out->mutable_timestamp_value());
        return;
    case Value::Type::String:
        out->set_string_value(toUtf8(value.toString()));
        return;
    case Value::Type::Bytes: {
        const QByteArray bytes = value.toBytes();
        out->set_bytes_value(bytes.constData(), static_cast<size_t>(bytes.size()));
        return;
    }
    case Value::Type::Reference:
        out->set_reference_value(toUtf8(value.toReference()));
        return;
    case Value::Type::GeoPoint: {
        const GeoPoint point = value.toGeoPoint();
        // Asking for the mutable point already selects this kind, so latitude 0 and longitude 0
        // still go out as a point.
        out->mutable_geo_point_value()->set_latitude(point.latitude);
        out->mutable_geo_point_value()->set_longitude(point.longitude);
        return;
    }
    case Value::Type::Array: {
        // An empty array is still an array: the field must be set even without elements.
        auto *array = out->mutable_array_value();
        for (const Value &element : value.toArray())
            encodeValue(element, array->add_values());
        return;
    }
    case Value::Type::Map: {
        // Selects the map kind even when no field follows. Indexing the protobuf map creates the
        // entry, and the nested call fills it in place.
        auto *fields = out->mutable_map_value()->mutable_fields();
        for (auto field = value.toMap().cbegin(); field != value.toMap().cend(); ++field)
            encodeValue(field.value(), &(*fields)[toUtf8(field.key())]);
        return;
    }
    }
}

// One unreadable field fails the whole document, so a caller never gets a document with fields
// missing unnoticed. The reason starts with the document's name, followed by the path inside it.
DecodedDocument decodeDocument(const v1::Document &document)
{
    DecodedValue fields = decodeFields(document.fields(), QString());
    if (auto *error = std::get_if<QString>(&fields))
        return QStringLiteral("%1: %2").arg(fromUtf8(document.name()), *error);
    return DocumentSnapshot{true, fromUtf8(document.name()), std::get<Value>(fields).toMap(),
                            decodeTimestamp(document.update_time())};
}

// Turns one stream message into exactly one event, or into the reason why it cannot be read.
// Nothing is checked against the targets being watched; WatchAggregator leaves out ids it does not
// know.
DecodedWatchEvent decodeListenResponse(const v1::ListenResponse &response)
{
    const auto ids
        = [](const google::protobuf::RepeatedField<int32_t> &list) { return QList<int>(list.begin(), list.end()); };
    switch (response.response_type_case()) {
    case v1::ListenResponse::kTargetChange: {
        const v1::TargetChange &change = response.target_change();
        TargetChangeEvent event;
        switch (change.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
            event.kind = TargetChangeEvent::Kind::NoChange;
            break;
        case v1::TargetChange::ADD:
            event.kind = TargetChangeEvent::Kind::Add;
            break;
        case v1::TargetChange::REMOVE:
            event.kind = TargetChangeEvent::Kind::Remove;
            break;
        case v1::TargetChange::CURRENT:
            event.kind = TargetChangeEvent::Kind::Current;
            break;
        case v1::TargetChange::RESET:
            event.kind = TargetChangeEvent::Kind::Reset;
            break;
        // Protobuf enums of this syntax are open, so a number without a name here can arrive; it
        // is put into the reason.
        default:
            return QStringLiteral("a target change of unknown type %1").arg(change.target_change_type());
        }
        // An empty list is passed on as empty, because it has a meaning: the aggregator takes it
        // as naming every target.
        event.targetIds = ids(change.target_ids());
        // Without a cause, protobuf returns its default message, which gives code 0 and an empty
        // text.
        event.causeCode = change.cause().code();
        event.causeMessage = fromUtf8(change.cause().message());
        event.resumeToken
            = QByteArray(change.resume_token().data(), static_cast<qsizetype>(change.resume_token().size()));
        return WatchEvent(std::move(event));
    }
    case v1::ListenResponse::kDocumentChange: {
        const v1::DocumentChange &change = response.document_change();
        DecodedDocument document = decodeDocument(change.document());
        if (auto *error = std::get_if<QString>(&document))
            return std::move(*error);
        return WatchEvent(DocumentChangedEvent{std::get<DocumentSnapshot>(std::move(document)),
                                               ids(change.target_ids()), ids(change.removed_target_ids())});
    }
    // A deleted document and one that no longer matches its target become the same event, since
    // the aggregator marks the document as gone for the listed targets in both cases.
    case v1::ListenResponse::kDocumentDelete:
        return WatchEvent(DocumentGoneEvent{fromUtf8(response.document_delete().document()),
                                            ids(response.document_delete().removed_target_ids())});
    case v1::ListenResponse::kDocumentRemove:
        return WatchEvent(DocumentGoneEvent{fromUtf8(response.document_remove().document()),
                                            ids(response.document_remove().removed_target_ids())});
    case v1::ListenResponse::kFilter:
        return WatchEvent(ExistenceFilterEvent{response.filter().target_id(), response.filter().count()});
    case v1::ListenResponse::RESPONSE_TYPE_NOT_SET:
        break;
    }
    return QStringLiteral("a listen message of a type this program does not know");
}

QString fieldPath(const QString &fieldName)
{
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    if (simple.match(fieldName).hasMatch())
        return fieldName;
    // Backslashes are doubled first. In the other order, the backslash put before a backquote
    // would be doubled too and no longer escape it. The name a`b becomes `a\`b`, and an empty name
    // becomes two backquotes.
    QString quoted = fieldName;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'`', QStringLiteral("\\`"));
    return u'`' + quoted + u'`';
}

} // namespace larkboard
