#pragma once

#include "DocumentSnapshot.h"
#include "ListenState.h"

#include <QString>

namespace larkboard {

/// What a WatchStream reports up to its owner, on the owner's thread.
class WatchStreamCallback
{
public:
    virtual ~WatchStreamCallback() = default;
    /// A new state of a watched document (exists is false when it is gone).
    virtual void onSnapshot(int targetId, const DocumentSnapshot &snapshot) = 0;
    /// The target is dropped for good; it will not be watched again.
    virtual void onTargetFailed(int targetId, const QString &message) = 0;
    /// The target's state changed (it is Refused just before onTargetFailed).
    virtual void onTargetStatus(int targetId, const ListenStatus &status) = 0;
};

} // namespace larkboard
