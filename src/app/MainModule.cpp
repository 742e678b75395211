#include "MainModule.h"

#include "AppContext.h"
#include "controllers/LoginController.h"

namespace larkboard {

MainModule *MainModule::create(QQmlEngine *, QJSEngine *)
{
    return new MainModule;
}

LoginController *MainModule::loginController() const
{
    return registeredForQml<LoginController>();
}

} // namespace larkboard
