/*
 * Writes a list under an optimistic precondition and repeats the change on fresh content when the
 * document has moved on. The path is a loop: write calls send, a failed precondition leads to
 * retryFromFreshContent, and that reads the document, lets `rebuild` make a new list and calls
 * send again. The Change travels by value through the callbacks, so the writer keeps no state per
 * write and several can be under way at once. Success is silent; only problems reach `failed`.
 */
#include "TargetListWriter.h"

#include "platform/firebase/DocumentStore.h"

#include <QPointer>

#include <utility>

namespace larkboard {

TargetListWriter::TargetListWriter(DocumentStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

void TargetListWriter::write(const QString &collection, const QString &documentId, const ValueList &list,
                             Timestamp seenUpdateTime, Rebuild rebuild, Failed failed)
{
    send(Change{collection, documentId, std::move(rebuild), std::move(failed)}, list, seenUpdateTime, 1);
}

void TargetListWriter::send(Change change, const ValueList &list, Timestamp updateTime, int attempt)
{
    // Copied out first because the same call moves `change` into the callback; arguments may be
    // evaluated in any order, so reading its strings there could find them already emptied.
    const QString collection = change.collection;
    const QString documentId = change.documentId;
    m_store.updateField(
        collection, documentId, Field, Value::fromArray(list), updateTime,
        [self = QPointer(this), change = std::move(change), attempt](WriteOutcome outcome, const QString &message) {
            if (!self)
                return;
            switch (outcome) {
            case WriteOutcome::Ok:
                return;
            case WriteOutcome::PreconditionFailed:
                // Only a failed precondition is retried, since it means the content changed; any
                // other failure ends the change at once.
                self->retryFromFreshContent(change, attempt + 1);
                return;
            case WriteOutcome::Failed:
                change.failed(QStringLiteral("target write failed: ") + message);
                return;
            }
        });
}

void TargetListWriter::retryFromFreshContent(Change change, int attempt)
{
    // The first write is attempt 1, so with MaxAttempts at 5 the fifth refusal arrives here as 6
    // and ends the loop.
    if (attempt > MaxAttempts) {
        change.failed(QStringLiteral("target write given up: the document kept changing"));
        return;
    }
    const QString collection = change.collection;
    const QString documentId = change.documentId;
    m_store.get(collection, documentId,
                [self = QPointer(this), change = std::move(change),
                 attempt](const std::variant<DocumentSnapshot, QString> &answer) {
                    if (!self)
                        return;
                    if (const auto *error = std::get_if<QString>(&answer)) {
                        change.failed(QStringLiteral("target write failed: ") + *error);
                        return;
                    }
                    const auto &snapshot = std::get<DocumentSnapshot>(answer);
                    if (!snapshot.exists) {
                        change.failed(QStringLiteral("target write failed: no product document"));
                        return;
                    }
                    // A document without the field counts as an empty list, so `rebuild` can still
                    // add the first entry.
                    ValueList current;
                    const auto stored = snapshot.fields.constFind(Field);
                    if (stored != snapshot.fields.cend()) {
                        if (!stored->isArray()) {
                            change.failed(QStringLiteral("target write failed: the stored targets are not a list"));
                            return;
                        }
                        current = stored->toArray();
                    }
                    // The update time comes from the same snapshot as the list, which keeps the
                    // precondition tied to the content rebuilt. When `rebuild` gives nothing, the
                    // change ends without calling `failed`.
                    if (const auto next = change.rebuild(current))
                        self->send(change, *next, snapshot.updateTime, attempt);
                });
}

} // namespace larkboard
