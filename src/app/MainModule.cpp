/*
 * Gives QML a singleton whose loginController property looks up the registered LoginController at
 * each read.
 */
#include "MainModule.h"

#include "controllers/LoginController.h"
#include "runtime/AppContext.h"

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
