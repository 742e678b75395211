/*
 * Picks the four sales values out of the loaded settings as one endpoint.
 */
#include "SalesEndpoint.h"

#include "runtime/Settings.h"

namespace larkboard {

SalesServiceEndpoint salesServiceEndpoint(const Settings &settings)
{
    return SalesServiceEndpoint{settings.salesScheme, settings.salesHost, settings.salesPort, settings.salesToken};
}

} // namespace larkboard
