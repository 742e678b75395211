#include "Autostart.h"

#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace larkboard {
namespace {

/// An argument of an Exec key, quoted as the desktop entry format requires: inside double quotes
/// when it holds a reserved character, with '"', '`', '$' and '\\' escaped by a backslash; '%'
/// doubled because Exec gives it a meaning of its own. Control characters never get here.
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

/// A control character (newline, tab, carriage return, ...) in a text: the entry's value cannot
/// carry one safely (a raw newline ends the Exec line and starts a key of its own).
bool holdsControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

/// The text with its control characters shown as escapes, for a message on one line.
QString visible(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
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
        // The settings path goes into the entry made absolute, the working folder's name included.
        const QString absoluteConfig = configPath.isEmpty() ? QString() : QFileInfo(configPath).absoluteFilePath();
        for (const QString &argument : {program, absoluteConfig}) {
            if (holdsControlCharacter(argument))
                return {2,
                        QStringLiteral("larkboard: cannot start at login with \"%1\": an autostart entry cannot "
                                       "hold a path with a newline, tab or other control character; rename it")
                            .arg(visible(argument))};
        }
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
