/*
 * Sends notices over D-Bus and reports clicks on them. show() starts an asynchronous Notify call;
 * its reply, handled later on the event loop, brings the id that goes to the caller and into
 * m_ids, and onActionInvoked lets through just the ids found there. Once the bus or the service is
 * found missing, m_unavailable stays set and later notices end in show() without a call.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace larkboard {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The ids of a long run stay few: only the latest notices can still be clicked.
constexpr qsizetype kRememberedIds = 64;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : DesktopNotifier(parent)
    , m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
    }
}

void FreedesktopNotifier::show(const DesktopNotice &notice, Shown done)
{
    if (m_unavailable) {
        done(std::nullopt);
        return;
    }
    if (!m_bus.isConnected()) {
        reportUnavailable(QStringLiteral("no session bus"));
        done(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Actions are a flat list of pairs, key then label: "default" is what comes back through
    // ActionInvoked, "Mở" is the text for the user.
    const QStringList actions
        = notice.clickable ? QStringList{QStringLiteral("default"), QStringLiteral("Mở")} : QStringList{};
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("larkboard")},
        // Notification services read the urgency as a byte, not an integer.
        {QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgency))},
    };
    // Order and types must match the signature of Notify, with replaces as an unsigned integer;
    // the closing -1 leaves the display time to the service.
    call << QStringLiteral("Larkboard") << notice.replaces << QStringLiteral("larkboard") << notice.summary
         << notice.body << actions << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [self = QPointer(this), done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!self)
                    return;
                if (reply.isError()) {
                    // Just these three errors count as a missing service. After any other one,
                    // only this notice is lost and the next is still sent.
                    const QString name = reply.error().name();
                    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown"
                        || name == u"org.freedesktop.DBus.Error.NoReply"
                        || name == u"org.freedesktop.DBus.Error.Disconnected")
                        self->reportUnavailable(reply.error().message());
                    done(std::nullopt);
                    return;
                }
                const uint id = reply.value();
                // A notice that replaces another can come back with the same id. Removing it first
                // avoids a duplicate and moves it to the newest end, so a 65th id pushes out the
                // one given longest ago.
                self->m_ids.removeAll(id);
                self->m_ids.append(id);
                if (self->m_ids.size() > kRememberedIds)
                    self->m_ids.removeFirst();
                done(id);
            });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (m_ids.contains(id))
        emit actionInvoked(id, action);
}

void FreedesktopNotifier::reportUnavailable(const QString &reason)
{
    if (m_unavailable)
        return;
    // Set before the signal, so a slot that calls show() again gets nothing back instead of
    // causing a second report.
    m_unavailable = true;
    emit unavailable(reason);
}

} // namespace larkboard
