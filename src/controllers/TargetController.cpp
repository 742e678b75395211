/*
 * Keeps one open-or-closed flag for QML, where setting the value it already has emits nothing, so
 * bindings are not re-evaluated needlessly.
 */
#include "TargetController.h"

#include "runtime/AppContext.h"

namespace larkboard {

TargetController::TargetController(AppContext &) { }

TargetController *TargetController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<TargetController>();
}

void TargetController::setIsAddTarget(bool open)
{
    if (m_isAddTarget == open)
        return;
    m_isAddTarget = open;
    emit isAddTargetChanged();
}

} // namespace larkboard
