/*
 * Finds values that carry no type, and brings received Firestore messages into a form that can be
 * compared byte for byte. The check and the null rewrite each have one overload for a value and
 * one for a map of fields, which call each other down through nested arrays and maps. Callers
 * normalise the received message first, then compare the canonical bytes of both sides.
 */
#include "ValueWire.h"

#include <QStringDecoder>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

namespace larkboard::fuzz {

namespace v1 = google::firestore::v1;

void silenceProtobufLog()
{
    google::protobuf::SetLogHandler(nullptr);
}

bool holdsUntypedValue(const v1::Value &value)
{
    switch (value.value_type_case()) {
    case v1::Value::VALUE_TYPE_NOT_SET:
        return true;
    case v1::Value::kArrayValue:
        for (const v1::Value &element : value.array_value().values()) {
            if (holdsUntypedValue(element))
                return true;
        }
        return false;
    case v1::Value::kMapValue:
        return holdsUntypedValue(value.map_value().fields());
    default:
        return false;
    }
}

bool holdsUntypedValue(const WireFields &fields)
{
    for (const auto &[name, field] : fields) {
        if (holdsUntypedValue(field))
            return true;
    }
    return false;
}

void normaliseNulls(v1::Value &value)
{
    switch (value.value_type_case()) {
    case v1::Value::kNullValue:
        value.set_null_value(google::protobuf::NULL_VALUE);
        return;
    case v1::Value::kArrayValue:
        for (v1::Value &element : *value.mutable_array_value()->mutable_values())
            normaliseNulls(element);
        return;
    case v1::Value::kMapValue:
        normaliseNulls(*value.mutable_map_value()->mutable_fields());
        return;
    default:
        return;
    }
}

void normaliseNulls(WireFields &fields)
{
    for (auto &[name, field] : fields)
        normaliseNulls(field);
}

QString exactText(const std::string &utf8)
{
    // Stateless keeps a sequence cut off at the end from being held back for a next call;
    // ConvertInitialBom keeps the leading mark the decoder would otherwise drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

std::string canonicalBytes(const google::protobuf::Message &message)
{
    std::string bytes;
    {
        // The inner block destroys both streams before the return: the coded stream gives its
        // unused buffer back on destruction, and until then the string can be longer than the
        // message.
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream output(&stream);
        output.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&output);
    }
    return bytes;
}

} // namespace larkboard::fuzz
