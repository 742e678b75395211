#pragma once

#include "FirestoreValue.h"

#include <QString>

namespace larkboard {

/// The whole content of one document at one moment, or the news that there is no such document.
struct DocumentSnapshot
{
    /// False when the document does not exist (never created, deleted, or no longer readable).
    bool exists = false;
    /// The document's resource name: projects/{project}/databases/(default)/documents/{collection}/{id}.
    QString name;
    ValueMap fields;
    /// When the document was last written; zero when it does not exist.
    Timestamp updateTime;
    /// For a document that does not exist: the server said so in the whole state of a fresh or
    /// reset stream (it is gone, or was never there), rather than in a live deletion event.
    bool absentFromWholeState = false;
};

} // namespace larkboard
