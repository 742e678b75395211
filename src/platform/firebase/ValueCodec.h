#pragma once

// Conversion between the wire messages of the Firestore protocol and our own types. Decoding
// reports what it cannot convert instead of throwing, because it runs on the stream's thread
// and its result crosses the event loop.

#include "DocumentSnapshot.h"
#include "FirestoreValue.h"
#include "WatchEvent.h"

#include "firestore.pb.h"

#include <variant>

namespace larkboard {

/// A value, or the reason it cannot be read.
using DecodedValue = std::variant<Value, QString>;
/// A document, or the reason it cannot be read.
using DecodedDocument = std::variant<DocumentSnapshot, QString>;

[[nodiscard]] Timestamp decodeTimestamp(const google::protobuf::Timestamp &timestamp);
void encodeTimestamp(const Timestamp &timestamp, google::protobuf::Timestamp *out);

[[nodiscard]] DecodedValue decodeValue(const google::firestore::v1::Value &value);
void encodeValue(const Value &value, google::firestore::v1::Value *out);

/// An existing document (exists is true).
[[nodiscard]] DecodedDocument decodeDocument(const google::firestore::v1::Document &document);

/// A Listen message as our event, or the reason it cannot be read.
using DecodedWatchEvent = std::variant<WatchEvent, QString>;
[[nodiscard]] DecodedWatchEvent decodeListenResponse(const google::firestore::v1::ListenResponse &response);

/// A field name as a field path: plain names as they are, any other in backquotes.
[[nodiscard]] QString fieldPath(const QString &fieldName);

} // namespace larkboard
