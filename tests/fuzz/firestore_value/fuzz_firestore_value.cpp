// A Firestore value off the wire (the input is one google.firestore.v1.Value message). Decoding
// refuses exactly the values of no known type; a value it accepts is written back exactly as it
// came, and reads back equal to itself.

#include "FuzzSupport.h"
#include "ValueWire.h"
#include "platform/firebase/ValueCodec.h"

#include <cstddef>
#include <cstdint>

using namespace larkboard;
namespace v1 = google::firestore::v1;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    fuzz::silenceProtobufLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    v1::Value wire;
    if (!wire.ParseFromArray(data, int(size)))
        return 0;

    const DecodedValue decoded = decodeValue(wire);
    const bool refused = std::holds_alternative<QString>(decoded);
    FUZZ_EXPECT(refused == fuzz::holdsUntypedValue(wire),
                "decoding refuses a value exactly when part of it has no type");
    if (refused)
        return 0;
    const Value &value = std::get<Value>(decoded);
    FUZZ_EXPECT(value == value, "a value does not equal itself");

    v1::Value written;
    encodeValue(value, &written);
    wire.DiscardUnknownFields();
    fuzz::normaliseNulls(wire);
    FUZZ_EXPECT(fuzz::canonicalBytes(written) == fuzz::canonicalBytes(wire), "a value read and written back changed");

    const DecodedValue reread = decodeValue(written);
    FUZZ_EXPECT(std::holds_alternative<Value>(reread) && std::get<Value>(reread) == value,
                "a value written and read back is not equal to itself");
    return 0;
}
