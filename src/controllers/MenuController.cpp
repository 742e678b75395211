/*
 * Holds which panel is open and signals a change only when the name differs, so a binding that
 * writes the same value back sets nothing off.
 */
#include "MenuController.h"

#include "runtime/AppContext.h"

namespace larkboard {

ControlPanelController::ControlPanelController(AppContext &) { }

ControlPanelController *ControlPanelController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<ControlPanelController>();
}

void ControlPanelController::setCurrentMenu(const QString &menu)
{
    if (m_currentMenu == menu)
        return;
    m_currentMenu = menu;
    emit currentMenuChanged();
}

} // namespace larkboard
