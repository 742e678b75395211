#pragma once

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QWindow>

#include <optional>

class QLocalServer;

namespace larkboard {

/// One running program per desktop session, as desktop users expect of their apps: a second start
/// (an autostart entry and a click on the menu entry) finds the first, asks it to show and raise
/// its window, and ends. The first holds a name on the session bus, or, without a session bus, a
/// lock and a local socket in $XDG_RUNTIME_DIR. The bus drops the name and the kernel the lock
/// when a process dies however it dies, so what a crashed instance left never blocks a start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        /// This process is the session's instance.
        First,
        /// Another instance runs and was asked to show its window.
        Raised,
        /// Another instance holds the session but did not answer.
        NoAnswer,
    };

    /// What a later start asks of the instance that holds the session.
    enum class Request {
        /// Show and raise the window.
        Show,
        /// Open the settings form (`--settings`), which applies what it saves there.
        OpenSettings,
    };

    /// Needs the application object. `env` names the session: display, runtime folder, bus.
    explicit SingleInstance(const QProcessEnvironment &env, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the session for this process, or asks its holder for `request`.
    [[nodiscard]] Claim claim(Request request = Request::Show);

    /// The window a later start raises.
    void setWindow(QWindow *window) { m_window = window; }

    /// The session's key, part of the bus name and the socket's name: distinct per display and per
    /// runtime folder, so that two sessions of one user (or tests side by side) never meet.
    [[nodiscard]] QString key() const { return m_key; }
    /// How this process found or holds the session, for the one line a second start prints.
    [[nodiscard]] QString where() const { return m_where; }

    /// Shows, raises and activates the window; what a second start asks for.
    void raiseWindow();
    /// A later start asked for the settings form: raises the window and, from the event loop,
    /// emits settingsRequested().
    void requestSettings();

signals:
    void settingsRequested();

private:
    [[nodiscard]] std::optional<Claim> claimOnBus(Request request);
    [[nodiscard]] Claim claimWithSocket(Request request);
    [[nodiscard]] bool askOverSocket(Request request);

    QString m_key;
    QString m_runtimeDir;
    QString m_busName;
    QString m_socketPath;
    QString m_where;
    bool m_ownsBusName = false;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    QPointer<QWindow> m_window;
};

/// What the first instance offers on the session bus.
class SingleInstanceBusObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.larkboard.Larkboard")
public:
    explicit SingleInstanceBusObject(SingleInstance &owner)
        : QObject(&owner)
        , m_owner(owner)
    {
    }

public slots:
    /// Shows and raises the window of the running program.
    void Activate(); // NOLINT(readability-identifier-naming): the D-Bus method's name
    /// Opens the settings form of the running program.
    void OpenSettings(); // NOLINT(readability-identifier-naming): the D-Bus method's name

private:
    SingleInstance &m_owner;
};

} // namespace larkboard
