/*
 * Defines the logging categories, whose debug messages stay off until logging rules enable them.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcApp, "larkboard.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "larkboard.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "larkboard.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWindow, "larkboard.window", QtInfoMsg)
