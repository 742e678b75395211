#pragma once

#include <QString>

#include <grpcpp/support/status.h>

namespace larkboard {

/// Whether trying again later can succeed.
enum class StatusKind {
    /// The connection, the server's load or our credentials: retry (after a fresh token for
    /// UNAUTHENTICATED, after the longest pause for RESOURCE_EXHAUSTED).
    Transient,
    /// The request itself is refused: the same request would be refused again.
    Permanent,
};

/// Sorts every gRPC status code; OK counts as transient because a stream we still need ended.
[[nodiscard]] StatusKind classifyStatus(grpc::StatusCode code);

/// The code's name as the service spells it ("PERMISSION_DENIED").
[[nodiscard]] QString statusCodeName(grpc::StatusCode code);

/// "CODE: message", or the name alone when the server sent no message.
[[nodiscard]] QString describeStatus(const grpc::Status &status);

} // namespace larkboard
