#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace larkboard {

/// What `larkboard --autostart on|off` did: the exit status and the sentence that says so.
struct AutostartOutcome
{
    int exitStatus = 0;
    QString message;
};

/// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/larkboard.desktop
[[nodiscard]] QString autostartEntryPath(const QProcessEnvironment &env);

/// The desktop entry that starts `program` at login (XDG Autostart), with its settings file when
/// one was named on the command line.
[[nodiscard]] QByteArray autostartEntry(const QString &program, const QString &configPath);

/// Writes (on) or removes (off) the user's autostart entry for `program`. Never touches an entry
/// of the system's: the package installs none. A program or settings path holding a control
/// character is refused (status 2) and nothing is written.
[[nodiscard]] AutostartOutcome setAutostart(bool on, const QProcessEnvironment &env, const QString &program,
                                            const QString &configPath);

} // namespace larkboard
