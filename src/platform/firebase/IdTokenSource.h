#pragma once

#include "IdentityToolkit.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace larkboard {

/// Where Firestore's calls get the ID token that names the signed-in user. AuthClient is the
/// program's source; tests put in one that delays, fails or hands out a token the server refuses.
///
/// done() always runs as a later event on the thread that owns the source, never during
/// idToken() itself, so a caller may ask from inside its own handlers.
class IdTokenSource
{
public:
    using TokenDone = std::function<void(std::variant<QString, AuthError>)>;

    virtual ~IdTokenSource() = default;

    /// Without a user, calls go out with no token and the security rules decide.
    [[nodiscard]] virtual bool isSignedIn() const = 0;
    /// A token valid for a while yet; forceRefresh asks for a new one, after the server has
    /// refused the last.
    virtual void idToken(bool forceRefresh, TokenDone done) = 0;
    /// The token idToken(false) would hand out, when it can be had without asking a server: a
    /// caller that must not wait a turn of the event loop (opening the Listen stream) takes it
    /// from here. Nothing when it must be fetched or refreshed first.
    [[nodiscard]] virtual std::optional<QString> currentIdToken() const { return std::nullopt; }

protected:
    IdTokenSource() = default;
    IdTokenSource(const IdTokenSource &) = default;
    IdTokenSource &operator=(const IdTokenSource &) = default;
};

} // namespace larkboard
