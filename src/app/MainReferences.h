#pragma once

#include "AppContext.h"
#include "controllers/MenuController.h"
#include "controllers/WindowsSizeController.h"

namespace larkboard {

/// The controller references of the program's entry module, each initialised at its first use.
/// (The window controller's reference carries the name it has always had, _menuController.)
struct MainReferences
{
    explicit MainReferences(AppContext &context)
        : controlPanelController(context)
        , _menuController(context)
    {
    }

    ControllerRef<ControlPanelController> controlPanelController;
    ControllerRef<WindowsSizeController> _menuController;
};

} // namespace larkboard
