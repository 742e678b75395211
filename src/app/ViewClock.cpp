#include "ViewClock.h"

#include "runtime/AppContext.h"

namespace larkboard {

ViewClock::ViewClock(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

ViewClock *ViewClock::create(QQmlEngine *, QJSEngine *)
{
    // The engine owns this forwarder; the clock itself belongs to whoever built the context.
    return new ViewClock(*AppContext::current().services().clock);
}

} // namespace larkboard
