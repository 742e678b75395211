#pragma once

// One message of a Listen stream, converted to our own types on the stream's thread.

#include "DocumentSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

namespace larkboard {

/// A target's state changed; without target ids, NoChange marks a consistent snapshot of all.
struct TargetChangeEvent
{
    enum class Kind { NoChange, Add, Remove, Current, Reset };

    Kind kind = Kind::NoChange;
    QList<int> targetIds;
    /// The gRPC code and message that made the server remove a target; code 0 without a cause.
    int causeCode = 0;
    QString causeMessage;
    QByteArray resumeToken;
};

/// The document's new content, for the targets listed.
struct DocumentChangedEvent
{
    DocumentSnapshot document;
    QList<int> targetIds;
    /// Targets the document no longer belongs to.
    QList<int> removedTargetIds;
};

/// The document is gone for these targets: deleted, or no longer visible to them.
struct DocumentGoneEvent
{
    QString documentName;
    QList<int> targetIds;
};

/// The number of documents a target should hold now.
struct ExistenceFilterEvent
{
    int targetId = 0;
    int count = 0;
};

using WatchEvent = std::variant<TargetChangeEvent, DocumentChangedEvent, DocumentGoneEvent, ExistenceFilterEvent>;

} // namespace larkboard
