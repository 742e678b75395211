#include "AppContext.h"

#include <QtGlobal>

namespace larkboard {
namespace {
AppContext *g_current = nullptr;
}

AppContext::AppContext(PlatformServices services)
    : m_services(std::move(services))
    , m_previous(g_current)
{
    // The newest context is the current one; a test may hold two side by side.
    g_current = this;
}

AppContext::~AppContext()
{
    if (g_current == this)
        g_current = m_previous;
}

AppContext &AppContext::current()
{
    Q_ASSERT(g_current);
    return *g_current;
}

} // namespace larkboard
