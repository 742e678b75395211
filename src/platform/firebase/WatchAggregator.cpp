#include "WatchAggregator.h"

#include <algorithm>

namespace larkboard {

namespace {

bool sameState(const DocumentSnapshot &left, const DocumentSnapshot &right)
{
    return left.exists == right.exists && left.absentFromWholeState == right.absentFromWholeState
        && (!left.exists || left.updateTime == right.updateTime);
}

} // namespace

void WatchAggregator::addTarget(int targetId, const QString &documentName)
{
    m_targets[targetId] = Target{documentName, false, false, std::nullopt, std::nullopt, QByteArray()};
}

void WatchAggregator::removeTarget(int targetId)
{
    m_targets.erase(targetId);
}

void WatchAggregator::restartStream()
{
    for (auto &[id, target] : m_targets) {
        target.current = false;
        target.fullState = false;
    }
}

void WatchAggregator::expectFullState(int targetId)
{
    const auto found = m_targets.find(targetId);
    if (found == m_targets.end())
        return;
    // What the earlier stream sent is not what this one says: only what it sends counts.
    found->second.held.reset();
    found->second.fullState = true;
}

QByteArray WatchAggregator::resumeToken(int targetId) const
{
    const auto found = m_targets.find(targetId);
    return found == m_targets.end() ? QByteArray() : found->second.resumeToken;
}

WatchAggregator::Outcome WatchAggregator::apply(const WatchEvent &event)
{
    Outcome outcome;
    if (const auto *change = std::get_if<TargetChangeEvent>(&event)) {
        applyTargetChange(*change, outcome);
    } else if (const auto *changed = std::get_if<DocumentChangedEvent>(&event)) {
        for (int id : changed->targetIds) {
            if (auto found = m_targets.find(id); found != m_targets.end())
                found->second.held = changed->document;
        }
        for (int id : changed->removedTargetIds)
            markGone(id);
    } else if (const auto *gone = std::get_if<DocumentGoneEvent>(&event)) {
        for (int id : gone->targetIds)
            markGone(id);
    } else if (const auto *filter = std::get_if<ExistenceFilterEvent>(&event)) {
        // For a single-document target, a count of 0 says the document is gone even if its
        // deletion was never sent (after a resumption, say).
        const auto found = m_targets.find(filter->targetId);
        if (filter->count == 0 && found != m_targets.end() && (!found->second.held || found->second.held->exists))
            markGone(filter->targetId);
    }
    return outcome;
}

void WatchAggregator::applyTargetChange(const TargetChangeEvent &change, Outcome &outcome)
{
    const QList<int> ids = targetsNamed(change.targetIds);
    if (!change.resumeToken.isEmpty()) {
        for (int id : ids)
            m_targets[id].resumeToken = change.resumeToken;
    }
    switch (change.kind) {
    case TargetChangeEvent::Kind::NoChange:
        if (change.targetIds.isEmpty())
            releaseConsistentSnapshot(outcome);
        return;
    case TargetChangeEvent::Kind::Add:
        return;
    case TargetChangeEvent::Kind::Current:
        for (int id : ids)
            m_targets[id].current = true;
        return;
    case TargetChangeEvent::Kind::Reset:
        // The server sends the target's whole state again; what it sent before no longer counts.
        for (int id : ids) {
            Target &target = m_targets[id];
            if (target.current)
                outcome.unconfirmed.append(id);
            target.held.reset();
            target.current = false;
            target.fullState = true;
        }
        return;
    case TargetChangeEvent::Kind::Remove:
        // A target named twice is still removed, and reported, once.
        for (int id : ids) {
            if (m_targets.erase(id) != 0)
                outcome.failures.append(Failure{id, change.causeCode, change.causeMessage});
        }
        return;
    }
}

bool WatchAggregator::allCurrent() const
{
    return std::all_of(m_targets.cbegin(), m_targets.cend(), [](const auto &entry) { return entry.second.current; });
}

void WatchAggregator::releaseConsistentSnapshot(Outcome &outcome)
{
    for (auto &[id, target] : m_targets) {
        if (target.current)
            outcome.confirmed.append(id);
        // A whole state with nothing in it: the document does not exist (any more).
        if (target.current && !target.held && target.fullState)
            target.held = DocumentSnapshot{false, target.documentName, {}, {}, true};
        if (!target.current || !target.held)
            continue;
        if (target.released && sameState(*target.released, *target.held))
            continue;
        target.released = target.held;
        outcome.snapshots.append(Snapshot{id, *target.held});
    }
}

void WatchAggregator::markGone(int targetId)
{
    const auto found = m_targets.find(targetId);
    if (found == m_targets.end())
        return;
    Target &target = found->second;
    // While the server is still sending a target's whole state, a document it says is gone is not
    // part of that state, as if it had not been mentioned (the emulator says so for a document
    // that does not exist). Once the target is current, it is a deletion seen live.
    const bool absentFromWholeState = target.fullState && !target.current;
    target.held = DocumentSnapshot{false, target.documentName, {}, {}, absentFromWholeState};
}

QList<int> WatchAggregator::targetsNamed(const QList<int> &targetIds) const
{
    QList<int> ids;
    if (targetIds.isEmpty()) {
        for (const auto &[id, target] : m_targets)
            ids.append(id);
        return ids;
    }
    // Targets removed on our side may still be named by messages already on their way.
    for (int id : targetIds) {
        if (m_targets.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace larkboard
