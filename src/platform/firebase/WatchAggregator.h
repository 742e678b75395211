#pragma once

#include "DocumentSnapshot.h"
#include "WatchEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace larkboard {

/// Turns the events of a Listen stream into whole-document snapshots, one target per watched
/// document. It holds each target's latest content, releases it at the server's consistent
/// snapshots once the target is current, and never releases the same document state (existence
/// and update time) twice in a row, across reconnections included.
class WatchAggregator
{
public:
    struct Snapshot
    {
        int targetId = 0;
        DocumentSnapshot document;
    };
    /// The server removed a target for good (a read the security rules refuse, say).
    struct Failure
    {
        int targetId = 0;
        int code = 0;
        QString message;
    };
    struct Outcome
    {
        QList<Snapshot> snapshots;
        QList<Failure> failures;
        /// The targets whose state the server has just confirmed as current: every current
        /// target at a consistent snapshot, whether or not its document changed.
        QList<int> confirmed;
        /// The targets the server has just reset: what was confirmed of them is no longer current.
        QList<int> unconfirmed;
    };

    void addTarget(int targetId, const QString &documentName);
    void removeTarget(int targetId);
    /// A new stream begins: every target waits for CURRENT again. What was released stays, so
    /// the content sent again after a reconnection is released only if it changed meanwhile.
    void restartStream();
    /// The target was asked for without a resume token (or the server reset it): the server sends
    /// its whole state, so a target made current with no document sent has no document.
    void expectFullState(int targetId);

    [[nodiscard]] Outcome apply(const WatchEvent &event);
    /// The latest resume token the server gave for the target; empty if none.
    [[nodiscard]] QByteArray resumeToken(int targetId) const;
    /// Whether every target has been marked current on this stream.
    [[nodiscard]] bool allCurrent() const;

private:
    struct Target
    {
        QString documentName;
        bool current = false;
        /// The server is sending the whole state, not the changes since a resume token.
        bool fullState = false;
        std::optional<DocumentSnapshot> held;
        std::optional<DocumentSnapshot> released;
        QByteArray resumeToken;
    };

    void applyTargetChange(const TargetChangeEvent &change, Outcome &outcome);
    void releaseConsistentSnapshot(Outcome &outcome);
    void markGone(int targetId);
    /// The ids a change names; an empty list names every target.
    [[nodiscard]] QList<int> targetsNamed(const QList<int> &targetIds) const;

    std::map<int, Target> m_targets;
};

} // namespace larkboard
