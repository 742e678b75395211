#pragma once

#include <QLoggingCategory>

// Diagnostics go to standard error through these categories; the console log (ConsoleLog.h)
// is the separate, plain standard-output channel.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
