#pragma once

#include <QLoggingCategory>

namespace larkboard {

// Diagnostics of the Firebase client. Nothing logged here may carry a password or a token.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcFirestore)

} // namespace larkboard
