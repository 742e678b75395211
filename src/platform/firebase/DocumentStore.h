#pragma once

#include "DocumentSnapshot.h"
#include "FirestoreValue.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace larkboard {

/// How a write ended.
enum class WriteOutcome {
    Ok,
    /// The document was written since the expected update time (or does not exist).
    PreconditionFailed,
    Failed,
};

/// Reading one document and replacing one of its fields: all a writer of a document's content
/// needs, so that it can be exercised without a Firestore server. Answers always come as later
/// events on the caller's thread, never during the call.
class DocumentStore
{
public:
    using WriteDone = std::function<void(WriteOutcome, QString errorMessage)>;
    using GetDone = std::function<void(std::variant<DocumentSnapshot, QString>)>;

    DocumentStore() = default;
    DocumentStore(const DocumentStore &) = delete;
    DocumentStore &operator=(const DocumentStore &) = delete;
    virtual ~DocumentStore() = default;

    /// Replaces one top-level field of an existing document; with `expectedUpdateTime` the write
    /// only happens if the document was last written at that time.
    virtual void updateField(const QString &collection, const QString &documentId, const QString &field,
                             const Value &value, std::optional<Timestamp> expectedUpdateTime, WriteDone done)
        = 0;
    /// The document's current content, or why it could not be read.
    virtual void get(const QString &collection, const QString &documentId, GetDone done) = 0;
};

} // namespace larkboard
