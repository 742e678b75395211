// A Listen stream (the input is a larkboard.fuzz.WatchScript: server messages interleaved with
// reconnections and targets added or removed) fed through decoding into the WatchAggregator,
// which watches targets 1 and 2 from the start. Beside it runs a model of what the aggregator
// promises: it holds each target's latest content, releases it only at a consistent snapshot of
// all targets (NO_CHANGE without target ids) once the target is current, releases every such
// content that differs in existence or update time from the last one released, never the same
// state twice in a row, and forgets a target the server removes after reporting it once. After a
// RESET the server sends the target's whole state: made current with nothing, the target is
// released as a document that is not there.

#include "FuzzSupport.h"
#include "ValueWire.h"
#include "fuzz_inputs.pb.h"
#include "platform/firebase/ValueCodec.h"
#include "platform/firebase/WatchAggregator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

using namespace larkboard;
namespace v1 = google::firestore::v1;

namespace {

// Gives each target a name of its own. The aggregator and the model both get it from here, so the
// name of a document reported as gone can be compared too.
QString documentNameOf(int targetId)
{
    return QStringLiteral("projects/demo-larkboard/databases/(default)/documents/LARK/document%1").arg(targetId);
}

// Decides whether a release is due, so it leaves out name and fields. Two documents that do not
// exist are the same state whatever their update times, unless only one of them is absent from a
// whole state.
bool sameState(const DocumentSnapshot &left, const DocumentSnapshot &right)
{
    return left.exists == right.exists && left.absentFromWholeState == right.absentFromWholeState
        && (!left.exists || left.updateTime == right.updateTime);
}

// Compares everything, unlike sameState(): once a release is due, what was released must be the
// latest content in each member compared here.
bool sameDocument(const DocumentSnapshot &left, const DocumentSnapshot &right)
{
    return left.exists == right.exists && left.name == right.name && left.fields == right.fields
        && left.updateTime == right.updateTime && left.absentFromWholeState == right.absentFromWholeState;
}

// Decoding refuses a message exactly when it is of no known kind or holds a value of no type.
bool decodable(const v1::ListenResponse &response)
{
    switch (response.response_type_case()) {
    case v1::ListenResponse::RESPONSE_TYPE_NOT_SET:
        return false;
    case v1::ListenResponse::kTargetChange:
        // A proto3 enum field can keep a number that has no name, so the kind has to be checked
        // even though the target change itself is present.
        return v1::TargetChange::TargetChangeType_IsValid(response.target_change().target_change_type());
    case v1::ListenResponse::kDocumentChange:
        // A document change without a document reads as a default one with no fields, which counts
        // as decodable.
        return !fuzz::holdsUntypedValue(response.document_change().document().fields());
    default:
        return true;
    }
}

// A document's content read and written back must be what came.
void checkDocumentRoundTrip(const v1::Document &wire, const DocumentSnapshot &document)
{
    FUZZ_EXPECT(document.exists, "a document that came in a change does not exist");
    FUZZ_EXPECT(document.name == fuzz::exactText(wire.name()), "a document changed its name");
    FUZZ_EXPECT(document.updateTime == decodeTimestamp(wire.update_time()), "a document changed its update time");
    v1::Value written;
    encodeValue(Value::fromMap(document.fields), &written);
    // Taking the mutable map sets the value's type even when there is nothing to copy, so a
    // document without fields is compared as an empty map and not as a value of no type.
    v1::Value received;
    *received.mutable_map_value()->mutable_fields() = wire.fields();
    // Fields unknown to the schema are dropped from the received side, since they would otherwise
    // count as a difference from the written one.
    received.DiscardUnknownFields();
    fuzz::normaliseNulls(received);
    FUZZ_EXPECT(fuzz::canonicalBytes(written) == fuzz::canonicalBytes(received),
                "a document's fields read and written back changed");
}

// What the model knows of one watched target. An empty latest means nothing has been heard, which
// differs from a latest whose exists is false: only the second can be released as it stands.
struct ModelTarget
{
    // Set by a Current change, cleared by a Reset and by a reconnection. Nothing is due for
    // release while it is false.
    bool current = false;
    /// Since a RESET: the server sends the whole state, so holding nothing means no document.
    bool wholeState = false;
    std::optional<DocumentSnapshot> latest;
    // Outlives both a Reset and a reconnection, so a document that comes back in the same state is
    // not due a second time.
    std::optional<DocumentSnapshot> released;
};

// Takes the aggregator and the model through the same steps. Each operation must reach both, or
// later checks would compare two different histories.
class Watch
{
public:
    Watch()
    {
        add(1);
        add(2);
    }

    // An id that is already watched starts over: its model entry is replaced, released state
    // included, so the same document becomes due again.
    void add(int targetId)
    {
        m_aggregator.addTarget(targetId, documentNameOf(targetId));
        m_model[targetId] = ModelTarget{};
    }

    void remove(int targetId)
    {
        m_aggregator.removeTarget(targetId);
        m_model.erase(targetId);
    }

    // Keeps latest and released. If the server then only confirms the target as current, the next
    // consistent snapshot releases just what was still unreleased before the reconnection.
    void restart()
    {
        m_aggregator.restartStream();
        for (auto &[id, target] : m_model) {
            target.current = false;
            target.wholeState = false;
        }
    }

    // The aggregator goes first and its outcome is checked. Target changes are checked and
    // modelled in expectTargetChange(); document messages must release nothing and only update
    // latest here.
    void apply(const WatchEvent &event)
    {
        const WatchAggregator::Outcome outcome = m_aggregator.apply(event);
        if (const auto *change = std::get_if<TargetChangeEvent>(&event))
            expectTargetChange(*change, outcome);
        else
            FUZZ_EXPECT(outcome.snapshots.isEmpty() && outcome.failures.isEmpty(),
                        "a document message released a snapshot or a failure");
        if (const auto *changed = std::get_if<DocumentChangedEvent>(&event)) {
            for (int id : changed->targetIds)
                setLatest(id, changed->document);
            // Comes after the loop over targetIds, so an id in both lists ends as gone.
            for (int id : changed->removedTargetIds)
                setGone(id);
        } else if (const auto *gone = std::get_if<DocumentGoneEvent>(&event)) {
            for (int id : gone->targetIds)
                setGone(id);
        } else if (const auto *filter = std::get_if<ExistenceFilterEvent>(&event)) {
            // Only a count of 0 tells the model something definite, that the target has no
            // document. Other counts leave it as it is.
            if (filter->count == 0)
                setGone(filter->targetId);
        }
    }

private:
    // An empty list names all watched targets. Otherwise ids that are not watched drop out and
    // repeated ones collapse: with 1 and 2 watched, the list 2, 2, 7 gives just 2.
    std::set<int> named(const QList<int> &targetIds) const
    {
        std::set<int> ids;
        for (const auto &[id, target] : m_model) {
            if (targetIds.isEmpty() || targetIds.contains(id))
                ids.insert(id);
        }
        return ids;
    }

    // Ids that are not watched are ignored, so a document message cannot bring a target into the
    // model.
    void setLatest(int targetId, const DocumentSnapshot &document)
    {
        if (auto found = m_model.find(targetId); found != m_model.end())
            found->second.latest = document;
    }

    void setGone(int targetId) { setLatest(targetId, DocumentSnapshot{false, documentNameOf(targetId), {}, {}}); }

    // Checks the outcome against the kind of change and moves the model along. The ids come from
    // the model, so indexing m_model with them finds existing entries and creates none.
    void expectTargetChange(const TargetChangeEvent &change, const WatchAggregator::Outcome &outcome)
    {
        const std::set<int> ids = named(change.targetIds);
        // NoChange with target ids does not count: it can carry a resume token but must release
        // nothing.
        const bool consistentSnapshot = change.kind == TargetChangeEvent::Kind::NoChange && change.targetIds.isEmpty();
        if (!consistentSnapshot)
            FUZZ_EXPECT(outcome.snapshots.isEmpty(), "a snapshot released outside a consistent snapshot");
        if (change.kind != TargetChangeEvent::Kind::Remove)
            FUZZ_EXPECT(outcome.failures.isEmpty(), "a failure reported without a removal");

        switch (change.kind) {
        case TargetChangeEvent::Kind::NoChange:
            if (consistentSnapshot)
                expectRelease(outcome.snapshots);
            break;
        case TargetChangeEvent::Kind::Add:
            break;
        case TargetChangeEvent::Kind::Current:
            for (int id : ids)
                m_model[id].current = true;
            break;
        case TargetChangeEvent::Kind::Reset:
            for (int id : ids) {
                // The released state stays, so if the server sends the same document again after
                // the Reset, no second release is due.
                m_model[id].current = false;
                m_model[id].latest.reset();
                m_model[id].wholeState = true;
            }
            break;
        case TargetChangeEvent::Kind::Remove: {
            // A multiset, so that a target reported twice does not pass for one reported once.
            std::multiset<int> reported;
            for (const WatchAggregator::Failure &failure : outcome.failures) {
                reported.insert(failure.targetId);
                FUZZ_EXPECT(failure.code == change.causeCode && failure.message == change.causeMessage,
                            "a failure does not carry the server's cause");
            }
            FUZZ_EXPECT(reported == std::multiset<int>(ids.begin(), ids.end()),
                        "a removal does not report each removed target exactly once");
            for (int id : ids) {
                m_model.erase(id);
                FUZZ_EXPECT(m_aggregator.resumeToken(id).isEmpty(), "a removed target keeps its resume token");
            }
            // Leaves before the token check below, which would expect a token to be kept for
            // targets that are now gone.
            return;
        }
        }
        // An empty token means the change brought none, and what the aggregator holds is then not
        // checked.
        if (!change.resumeToken.isEmpty()) {
            for (int id : ids)
                FUZZ_EXPECT(m_aggregator.resumeToken(id) == change.resumeToken, "a resume token was not kept");
        }
    }

    // Crosses each due target off the released ones. The map points into the list of snapshots,
    // which the caller keeps alive throughout.
    void expectRelease(const QList<WatchAggregator::Snapshot> &snapshots)
    {
        std::map<int, const DocumentSnapshot *> released;
        for (const WatchAggregator::Snapshot &snapshot : snapshots) {
            FUZZ_EXPECT(released.emplace(snapshot.targetId, &snapshot.document).second,
                        "one target released twice in one consistent snapshot");
        }
        for (auto &[id, target] : m_model) {
            // After Reset, Current and a consistent snapshot with no document in between, the
            // target is due as absent. The made-up document is stored as latest, so a second
            // consistent snapshot finds the same state already released and expects nothing.
            if (target.current && !target.latest && target.wholeState)
                target.latest = DocumentSnapshot{false, documentNameOf(id), {}, {}, true};
            // A document released at update time 5 is not due again at 5, but is due at 6 or once
            // it is gone.
            const bool due
                = target.current && target.latest && !(target.released && sameState(*target.released, *target.latest));
            const auto found = released.find(id);
            if (!due) {
                FUZZ_EXPECT(found == released.end(),
                            "released a target that is not current, holds nothing or holds the state released last");
                continue;
            }
            FUZZ_EXPECT(found != released.end(), "a current target's new content was not released");
            FUZZ_EXPECT(sameDocument(*found->second, *target.latest), "released other content than the latest");
            target.released = target.latest;
            released.erase(found);
        }
        // Watched targets were either erased above or not released, so whatever is left has an id
        // the model does not hold.
        FUZZ_EXPECT(released.empty(), "released a target that is not watched");
    }

    WatchAggregator m_aggregator;
    std::map<int, ModelTarget> m_model;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    fuzz::silenceProtobufLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::WatchScript script;
    if (!script.ParseFromArray(data, int(size)))
        return 0;

    Watch watch;
    for (const fuzz::WatchStep &step : script.steps()) {
        switch (step.step_case()) {
        case fuzz::WatchStep::kRestartStream:
            watch.restart();
            break;
        case fuzz::WatchStep::kAddTarget:
            watch.add(step.add_target());
            break;
        case fuzz::WatchStep::kRemoveTarget:
            watch.remove(step.remove_target());
            break;
        case fuzz::WatchStep::kResponse: {
            const DecodedWatchEvent decoded = decodeListenResponse(step.response());
            // Checked both ways: a refusal of a readable message fails just as an acceptance of an
            // unreadable one does.
            FUZZ_EXPECT(std::holds_alternative<WatchEvent>(decoded) == decodable(step.response()),
                        "decoding refuses a message it can read, or reads one it cannot");
            // A refused message reaches neither the aggregator nor the model, and the script goes
            // on with the next step.
            if (const auto *event = std::get_if<WatchEvent>(&decoded)) {
                if (const auto *changed = std::get_if<DocumentChangedEvent>(event))
                    checkDocumentRoundTrip(step.response().document_change().document(), changed->document);
                watch.apply(*event);
            }
            break;
        }
        case fuzz::WatchStep::STEP_NOT_SET:
            break;
        }
    }
    return 0;
}
