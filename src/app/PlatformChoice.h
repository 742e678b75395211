#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace larkboard {

/// Which of Qt's desktop platforms a run uses, and why, decided before the toolkit starts. The strip
/// and the dashboard are anchored to the screen's edge, and only X11 lets a program place its window
/// and keep it above others: Wayland leaves both to the compositor, and GNOME offers no protocol for
/// panels. So in a Wayland session with an X server at hand (XWayland) the program runs through X11
/// whatever QT_QPA_PLATFORM says, unless the user asks for native Wayland.
struct PlatformChoice
{
    enum class Platform {
        Unchanged, ///< not a Wayland session, or a platform that is not a desktop's (offscreen, vnc)
        X11, ///< Qt's xcb plugin, through XWayland in a Wayland session
        Wayland, ///< Qt's native Wayland plugin: the windows go where the compositor puts them
    };
    Platform platform = Platform::Unchanged;
    QString reason;

    /// The one diagnostic line for standard error; empty when nothing was decided.
    [[nodiscard]] QString describe() const;
};

/// What the choice needs to know of the machine, apart so that tests can answer it.
struct PlatformProbes
{
    /// Whether an X server answers on that display (XAUTHORITY as the environment sets it).
    std::function<bool(const QString &display)> xServerAnswers;
    /// Whether Qt's native Wayland platform plugin is installed (Debian's qt6-wayland).
    std::function<bool()> waylandPluginInstalled;
};

/// The probes of this machine: a connection attempt to the X server, a look for the plugin file.
[[nodiscard]] PlatformProbes systemPlatformProbes();

/// Decides from the environment (WAYLAND_DISPLAY or XDG_SESSION_TYPE, DISPLAY, QT_QPA_PLATFORM and
/// LARKBOARD_PLATFORM=wayland, which asks for native Wayland) and the probes.
[[nodiscard]] PlatformChoice choosePlatform(const QProcessEnvironment &env, const PlatformProbes &probes);

/// Sets QT_QPA_PLATFORM for the toolkit to come and writes the choice's line on standard error, if
/// it has one; must run before QGuiApplication exists.
void applyPlatform(const PlatformChoice &choice);

} // namespace larkboard
