#pragma once

// The wire side of the Firestore value checks: what decoding must refuse, and the form in which
// a value read and written back must equal the one received.

#include "firestore.pb.h"

#include <QString>

#include <string>

namespace larkboard::fuzz {

using WireFields = google::protobuf::Map<std::string, google::firestore::v1::Value>;

/// Quiets protobuf's own log, which reports every malformed input the fuzzer makes.
void silenceProtobufLog();

/// Whether a value of no known type (no member of the oneof set) sits anywhere inside.
[[nodiscard]] bool holdsUntypedValue(const google::firestore::v1::Value &value);
[[nodiscard]] bool holdsUntypedValue(const WireFields &fields);

/// Every null as NULL_VALUE, the only null there is: a faithful reader and writer give a null
/// of another enum number back as that one.
void normaliseNulls(google::firestore::v1::Value &value);
void normaliseNulls(WireFields &fields);

/// A wire string's text exactly as sent, a leading U+FEFF included.
[[nodiscard]] QString exactText(const std::string &utf8);

/// The message's bytes with map entries in key order, so equal messages have equal bytes.
[[nodiscard]] std::string canonicalBytes(const google::protobuf::Message &message);

} // namespace larkboard::fuzz
