#pragma once

#include <QLoggingCategory>

namespace larkboard {

// Diagnostics go to standard error through these categories, declared here once for every layer
// above the Firebase client (which has its own, FirebaseLogging.h). The console log (app/ConsoleLog.h)
// is the separate, plain standard-output channel. Nothing logged here may carry a secret.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)
Q_DECLARE_LOGGING_CATEGORY(lcSales)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)
Q_DECLARE_LOGGING_CATEGORY(lcProduct)
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

} // namespace larkboard
