#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkboard {

/// One notice for the desktop's notification service.
struct DesktopNotice
{
    enum class Urgency : unsigned char { Low = 0, Normal = 1 };

    QString summary;
    QString body;
    Urgency urgency = Urgency::Normal;
    /// The notice this one takes the place of (0: a new one), so that news about the same thing
    /// replaces the older notice instead of stacking beside it.
    uint replaces = 0;
    /// Whether a click on the notice is reported (the "default" action).
    bool clickable = false;
};

/// The desktop side of notices. Both calls answer later, on the event loop.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    /// Called with the notice's id as the service gave it, or nothing when it could not be shown.
    using Shown = std::function<void(std::optional<uint> id)>;

    using QObject::QObject;

    virtual void show(const DesktopNotice &notice, Shown done) = 0;

signals:
    /// The user chose an action of a notice this notifier showed ("default": the notice itself).
    void actionInvoked(uint id, const QString &action);
    /// No service can show notices; said once per notifier, with the reason.
    void unavailable(const QString &reason);
};

/// Notices through org.freedesktop.Notifications on the session bus: app name "Larkboard", the
/// program's icon and desktop entry, so that the desktop groups and styles them as the program's.
/// A bus or service that is not there is reported once through unavailable() and every notice
/// after it is dropped quietly: the strip says the same things itself.
class FreedesktopNotifier final : public DesktopNotifier
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void show(const DesktopNotice &notice, Shown done) override;

private slots:
    void onActionInvoked(uint id, const QString &action);

private:
    void reportUnavailable(const QString &reason);

    QDBusConnection m_bus;
    bool m_unavailable = false;
    /// The ids this run's notices were given: actions on other programs' notices are not ours.
    QList<uint> m_ids;
};

} // namespace larkboard
