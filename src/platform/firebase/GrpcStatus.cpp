/*
 * Turns gRPC results into a retry verdict for a status code, a printable name for it, and one line
 * of text for a whole status. The functions keep no state between calls, and describeStatus builds
 * its text on statusCodeName.
 */
#include "GrpcStatus.h"

namespace larkboard {

// Neither switch in these functions has a default label, so a compiler that warns about unhandled
// enumerators can point out a code newly added to gRPC. Keep it that way and place such a code
// deliberately: with no case of its own it drops out of the switch and counts as Permanent.
StatusKind classifyStatus(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK:
    case grpc::StatusCode::CANCELLED:
    case grpc::StatusCode::UNKNOWN:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::UNAUTHENTICATED:
        return StatusKind::Transient;
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::ALREADY_EXISTS:
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::ABORTED:
    case grpc::StatusCode::OUT_OF_RANGE:
    case grpc::StatusCode::UNIMPLEMENTED:
    case grpc::StatusCode::DATA_LOSS:
    // gRPC's filler enumerator, not a status a call is meant to end with; it is listed to keep the
    // switch complete.
    case grpc::StatusCode::DO_NOT_USE:
        return StatusKind::Permanent;
    }
    // A number outside the enumeration, from a newer server.
    return StatusKind::Permanent;
}

QString statusCodeName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK:
        return QStringLiteral("OK");
    case grpc::StatusCode::CANCELLED:
        return QStringLiteral("CANCELLED");
    case grpc::StatusCode::UNKNOWN:
        return QStringLiteral("UNKNOWN");
    case grpc::StatusCode::INVALID_ARGUMENT:
        return QStringLiteral("INVALID_ARGUMENT");
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return QStringLiteral("DEADLINE_EXCEEDED");
    case grpc::StatusCode::NOT_FOUND:
        return QStringLiteral("NOT_FOUND");
    case grpc::StatusCode::ALREADY_EXISTS:
        return QStringLiteral("ALREADY_EXISTS");
    case grpc::StatusCode::PERMISSION_DENIED:
        return QStringLiteral("PERMISSION_DENIED");
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        return QStringLiteral("RESOURCE_EXHAUSTED");
    case grpc::StatusCode::FAILED_PRECONDITION:
        return QStringLiteral("FAILED_PRECONDITION");
    case grpc::StatusCode::ABORTED:
        return QStringLiteral("ABORTED");
    case grpc::StatusCode::OUT_OF_RANGE:
        return QStringLiteral("OUT_OF_RANGE");
    case grpc::StatusCode::UNIMPLEMENTED:
        return QStringLiteral("UNIMPLEMENTED");
    case grpc::StatusCode::INTERNAL:
        return QStringLiteral("INTERNAL");
    case grpc::StatusCode::UNAVAILABLE:
        return QStringLiteral("UNAVAILABLE");
    case grpc::StatusCode::DATA_LOSS:
        return QStringLiteral("DATA_LOSS");
    case grpc::StatusCode::UNAUTHENTICATED:
        return QStringLiteral("UNAUTHENTICATED");
    // Leaves the switch for the numeric fallback, which also serves numbers outside the
    // enumeration: 42 becomes "code 42".
    case grpc::StatusCode::DO_NOT_USE:
        break;
    }
    return QStringLiteral("code %1").arg(static_cast<int>(code));
}

QString describeStatus(const grpc::Status &status)
{
    QString name = statusCodeName(status.error_code());
    // Without this test a status with no message would end in a dangling separator, as in
    // "NOT_FOUND: ".
    if (status.error_message().empty())
        return name;
    return name + QStringLiteral(": ") + QString::fromStdString(status.error_message());
}

} // namespace larkboard
