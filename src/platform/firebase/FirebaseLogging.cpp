/*
 * Defines the client's two log categories, with debug messages off by default.
 */
#include "FirebaseLogging.h"

namespace larkboard {

Q_LOGGING_CATEGORY(lcAuth, "larkboard.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFirestore, "larkboard.firestore", QtInfoMsg)

} // namespace larkboard
