#include "Autostart.h"

#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace larkboard {
namespace {

/// An argument of an Exec key: quoted when it holds a reserved character, with the characters
/// the quoting rules name escaped, and '%' doubled because Exec gives it a meaning of its own.
QString execArgument(QString argument)
{
    argument.replace(u'%', QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes = argument.isEmpty()
        || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return argument;
    QString quoted;
    for (const QChar c : std::as_const(argument)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The entry's value is itself unescaped first, so every backslash doubles again.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

} // namespace

QString autostartEntryPath(const QProcessEnvironment &env)
{
    QString configHome = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    // XDG desktops ignore a relative XDG_CONFIG_HOME, so the login session would not look there.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = env.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart/larkboard.desktop");
}

QByteArray autostartEntry(const QString &program, const QString &configPath)
{
    QString exec = execArgument(program);
    if (!configPath.isEmpty())
        exec += QStringLiteral(" --config ") + execArgument(QFileInfo(configPath).absoluteFilePath());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Larkboard\n"
                                         "Comment=Follow the live sales of the Lark products\n"
                                         "Exec=%1\n"
                                         "Icon=larkboard\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(exec);
    return entry.toUtf8();
}

AutostartOutcome setAutostart(bool on, const QProcessEnvironment &env, const QString &program,
                              const QString &configPath)
{
    const QString path = autostartEntryPath(env);
    if (on) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return {1, QStringLiteral("larkboard: cannot create the folder of \"%1\"").arg(path)};
        if (const auto error = writeFileAtomically(path, autostartEntry(program, configPath)))
            return {1, QStringLiteral("larkboard: cannot write the autostart entry: %1").arg(*error)};
        return {0, QStringLiteral("larkboard: starts at login from now on: wrote %1").arg(path)};
    }
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {0, QStringLiteral("larkboard: does not start at login: there is no %1").arg(path)};
    QFile entry(path);
    if (!entry.remove())
        return {1, QStringLiteral("larkboard: cannot remove \"%1\": %2").arg(path, entry.errorString())};
    return {0, QStringLiteral("larkboard: no longer starts at login: removed %1").arg(path)};
}

} // namespace larkboard
