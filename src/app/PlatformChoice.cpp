/*
 * Decides whether Qt starts on X11 or Wayland and writes that decision into the environment.
 * choosePlatform() only reads the environment and the probes and returns a choice with its reason;
 * applyPlatform() then sets QT_QPA_PLATFORM and logs the line from describe(). The system probes
 * are passed in as functions, so a decision can be made without touching the machine.
 */
#include "PlatformChoice.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>

#include <xcb/xcb.h>

namespace larkboard {
namespace {

Q_LOGGING_CATEGORY(lcPlatform, "larkboard.platform")

const QString kCannotPlace = QStringLiteral("Wayland lets no program place its window or keep it above others, "
                                            "so the strip cannot be placed at the screen's right edge");

// The platforms a desktop session may name; any other (offscreen, minimal, vnc, eglfs) is a
// deliberate choice for a test or a device, and is left alone.
bool namesOnlyDesktopPlatforms(const QString &requested)
{
    // Every entry of the list must pass: "wayland;xcb" does, "xcb;offscreen" does not. An unset
    // variable has no entries and passes too, so the decision goes on.
    for (const QString &name : requested.split(u';', Qt::SkipEmptyParts)) {
        // What follows a colon is the plugin's arguments and is cut off before comparing; the
        // prefix test below also admits names such as "wayland-egl".
        const QString platform = name.section(u':', 0, 0).trimmed();
        if (platform != u"xcb" && !platform.startsWith(u"wayland"))
            return false;
    }
    return true;
}

bool requestsWayland(const QString &requested)
{
    // Looks at the first entry alone, the one Qt tries first: true for "wayland;xcb", false for
    // "xcb;wayland".
    return requested.split(u';', Qt::SkipEmptyParts).value(0).trimmed().startsWith(u"wayland");
}

} // namespace

QString PlatformChoice::describe() const
{
    switch (platform) {
    case Platform::Unchanged:
        return {};
    case Platform::X11:
        return QStringLiteral("X11 through XWayland (%1)").arg(reason);
    case Platform::Wayland:
        return QStringLiteral("native Wayland (%1)").arg(reason);
    }
    return {};
}

PlatformProbes systemPlatformProbes()
{
    return {
        [](const QString &display) {
            const QByteArray name = display.toLocal8Bit();
            xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
            // xcb_connect() returns a connection object even when it fails, so the error is asked
            // for separately and the object is released in both cases.
            const bool answers = xcb_connection_has_error(connection) == 0;
            xcb_disconnect(connection);
            return answers;
        },
        [] {
            const QString folder = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
            return QFileInfo::exists(folder + QStringLiteral("libqwayland-generic.so"))
                || QFileInfo::exists(folder + QStringLiteral("libqwayland-egl.so"));
        },
    };
}

PlatformChoice choosePlatform(const QProcessEnvironment &env, const PlatformProbes &probes)
{
    const QString requested = env.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    if (!namesOnlyDesktopPlatforms(requested))
        return {};
    const bool waylandSession = !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || env.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland";
    const bool nativeAsked = env.value(QStringLiteral("LARKBOARD_PLATFORM"))
                                 .trimmed()
                                 .compare(QStringLiteral("wayland"), Qt::CaseInsensitive)
        == 0;
    // The explicit request is enough to go on, even when nothing else in the environment points to
    // Wayland.
    if (!waylandSession && !nativeAsked)
        return {};

    const QString display = env.value(QStringLiteral("DISPLAY"));
    const bool xServer = !display.isEmpty() && probes.xServerAnswers && probes.xServerAnswers(display);
    // An absent probe counts as "installed" here, but as "no server" in the line above.
    const bool waylandPlugin = !probes.waylandPluginInstalled || probes.waylandPluginInstalled();
    if (nativeAsked) {
        // Falls back to X11 only when the plugin is missing and a server answers; with neither at
        // hand the user's request stands.
        if (!waylandPlugin && xServer)
            return {PlatformChoice::Platform::X11,
                    QStringLiteral("LARKBOARD_PLATFORM=wayland asks for native Wayland, but Qt's Wayland "
                                   "platform plugin is not installed (qt6-wayland)")};
        return {PlatformChoice::Platform::Wayland, QStringLiteral("LARKBOARD_PLATFORM=wayland: %1").arg(kCannotPlace)};
    }
    if (xServer) {
        // Tells a user who set QT_QPA_PLATFORM to Wayland that the setting is being overruled; it
        // stays empty for xcb or an unset variable.
        const QString overridden = requestsWayland(requested)
            ? QStringLiteral("; QT_QPA_PLATFORM=%1 is not followed").arg(requested)
            : QString();
        return {PlatformChoice::Platform::X11,
                QStringLiteral("a Wayland session with an X server on %1: Wayland lets no program place its "
                               "window%2; LARKBOARD_PLATFORM=wayland runs natively")
                    .arg(display, overridden)};
    }
    return {PlatformChoice::Platform::Wayland,
            QStringLiteral("a Wayland session without an X server: %1").arg(kCannotPlace)};
}

void applyPlatform(const PlatformChoice &choice)
{
    switch (choice.platform) {
    case PlatformChoice::Platform::Unchanged:
        return;
    case PlatformChoice::Platform::X11:
        // Replaces the whole list, so a former "wayland;xcb" leaves Qt with xcb alone.
        qputenv("QT_QPA_PLATFORM", "xcb");
        break;
    case PlatformChoice::Platform::Wayland:
        qputenv("QT_QPA_PLATFORM", "wayland");
        break;
    }
    qCInfo(lcPlatform).noquote() << choice.describe();
}

} // namespace larkboard
