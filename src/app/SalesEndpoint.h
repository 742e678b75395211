#pragma once

#include "platform/SalesHistoryClient.h"

namespace larkboard {

struct Settings;

/// Where the settings say the sales-history service listens, and its token.
[[nodiscard]] SalesServiceEndpoint salesServiceEndpoint(const Settings &settings);

} // namespace larkboard
