/*
 * Defines the logging categories, each letting info messages and above through by default, while
 * debug messages stay off until a logging rule enables them.
 */
#include "Logging.h"

namespace larkboard {

Q_LOGGING_CATEGORY(lcWindow, "larkboard.window", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSecrets, "larkboard.secrets", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSales, "larkboard.sales", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "larkboard.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProduct, "larkboard.product", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInstance, "larkboard.instance", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "larkboard.network", QtInfoMsg)

} // namespace larkboard
