#pragma once

#include "controllers/DateTimeController.h"
#include "controllers/LoginController.h"
#include "controllers/MenuController.h"
#include "controllers/NotificationController.h"
#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "runtime/AppContext.h"

namespace larkboard {

/// The controller references of the program's entry module, each initialised at its first use.
/// (The window controller's reference carries the name it has always had, _menuController.)
struct MainReferences
{
    explicit MainReferences(AppContext &context)
        : loginController(context)
        , dateTimeController(context)
        , controlPanelController(context)
        , _menuController(context)
        , productItemController(context)
        , notificationController(context)
    {
    }

    ControllerRef<LoginController> loginController;
    ControllerRef<DateTimeController> dateTimeController;
    ControllerRef<ControlPanelController> controlPanelController;
    ControllerRef<WindowsSizeController> _menuController;
    ControllerRef<ProductItemController> productItemController;
    ControllerRef<NotificationController> notificationController;
};

} // namespace larkboard
