/*
 * Keeps the program's one current context: the constructor publishes itself in g_current, the
 * destructor withdraws it, and current() may be called only between the two.
 */
#include "AppContext.h"

#include <QtGlobal>

namespace larkboard {
namespace {
AppContext *g_current = nullptr;
}

AppContext::AppContext(PlatformServices services)
    : m_services(std::move(services))
{
    Q_ASSERT(!g_current);
    g_current = this;
}

AppContext::~AppContext()
{
    if (g_current == this)
        g_current = nullptr;
}

AppContext &AppContext::current()
{
    Q_ASSERT(g_current);
    return *g_current;
}

bool AppContext::hasCurrent()
{
    return g_current != nullptr;
}

} // namespace larkboard
