#pragma once

#include <QDateTime>

namespace larkboard {

/// How far a watched document's figures can be trusted to be current.
enum class ListenState {
    /// Watched, but the server has not yet confirmed the document's current state.
    Connecting,
    /// The stream is healthy and the server has confirmed the document's current state.
    Live,
    /// The stream broke, or stopped answering; it is waiting or re-opening.
    Reconnecting,
    /// The server refused to watch the document (the security rules, a malformed path); it is
    /// not watched again.
    Refused,
};

struct ListenStatus
{
    ListenState state = ListenState::Connecting;
    /// When the server last showed that the document's state it had sent was current (UTC);
    /// invalid until it first did.
    QDateTime confirmedAt;

    friend bool operator==(const ListenStatus &, const ListenStatus &) = default;
};

} // namespace larkboard
