#pragma once

#include "platform/firebase/FirestoreValue.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkboard {

class DocumentStore;

/// Replaces the target list (`targetManager`) of a product document without losing a change
/// someone else made meanwhile. A write is sent with the update time of the content it was built
/// from as its precondition; when the document has been written since, the writer reads it
/// afresh and applies the same intent to the stored list, up to MaxAttempts writes in all.
class TargetListWriter : public QObject
{
public:
    /// Makes the list to write from the list stored now; nothing means there is nothing (more)
    /// to write, for instance because the change is no longer wanted.
    using Rebuild = std::function<std::optional<ValueList>(const ValueList &current)>;
    /// Hears why a write did not happen, as a console line without the product's name.
    using Failed = std::function<void(const QString &problem)>;

    /// Writes of one change, the first included, before the writer gives up on a busy document.
    static constexpr int MaxAttempts = 5;
    static inline const QString Field = QStringLiteral("targetManager");

    /// The store must outlive the writer; answers that arrive after the writer is gone are dropped.
    explicit TargetListWriter(DocumentStore &store, QObject *parent = nullptr);

    /// Writes `list`, which was built from the content last written at `seenUpdateTime`.
    void write(const QString &collection, const QString &documentId, const ValueList &list, Timestamp seenUpdateTime,
               Rebuild rebuild, Failed failed);

private:
    struct Change
    {
        QString collection;
        QString documentId;
        Rebuild rebuild;
        Failed failed;
    };

    void send(Change change, const ValueList &list, Timestamp updateTime, int attempt);
    void retryFromFreshContent(Change change, int attempt);

    DocumentStore &m_store;
};

} // namespace larkboard
