#include "SingleInstance.h"

#include "platform/Logging.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>

#include <cstdlib>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larkboard {
namespace {

const QString kBusPath = QStringLiteral("/io/github/larkboard/Larkboard");
const QString kBusInterface = QStringLiteral("io.github.larkboard.Larkboard");
const QString kBusNamePrefix = QStringLiteral("io.github.larkboard.Larkboard.s");
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kOpenSettings = QByteArrayLiteral("settings\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");
// The first instance answers from its event loop, which its own start-up (store, keyring, views)
// holds up for a moment on a busy machine.
constexpr int kAnswerTimeoutMs = 15000;
constexpr int kRetryPauseMs = 100;

/// The display this process shows its window on: Wayland's socket, else X's display without the
/// screen number (":1" and ":1.0" are one session).
QString displayOf(const QProcessEnvironment &env)
{
    if (const QString wayland = env.value(QStringLiteral("WAYLAND_DISPLAY")); !wayland.isEmpty())
        return QStringLiteral("wayland:") + wayland;
    QString x11 = env.value(QStringLiteral("DISPLAY"));
    if (x11.isEmpty())
        return QStringLiteral("none");
    static const QRegularExpression screenSuffix(QStringLiteral("^(.*:\\d+)\\.\\d+$"));
    if (const auto match = screenSuffix.match(x11); match.hasMatch())
        x11 = match.captured(1);
    return QStringLiteral("x11:") + x11;
}

/// A folder only this user can enter: $XDG_RUNTIME_DIR, else one of our own in the temporary
/// folder. Empty when neither is safe to use.
QString privateRuntimeDir(const QProcessEnvironment &env)
{
    QString given = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!given.isEmpty() && QFileInfo(given).isDir())
        return given;
    QString fallback = QDir::tempPath() + QStringLiteral("/larkboard-runtime-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(fallback);
    ::mkdir(path.constData(), 0700);
    struct stat info
    {
    };
    // Someone else's folder, or one others may write to, could hold a socket that is not ours.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return {};
    return fallback;
}

} // namespace

SingleInstance::SingleInstance(const QProcessEnvironment &env, QObject *parent)
    : QObject(parent)
    , m_runtimeDir(privateRuntimeDir(env))
{
    const QString runtimeForKey = m_runtimeDir.isEmpty() ? env.value(QStringLiteral("XDG_RUNTIME_DIR")) : m_runtimeDir;
    const QByteArray session = (runtimeForKey + u'\n' + displayOf(env)).toUtf8();
    m_key = QString::fromLatin1(QCryptographicHash::hash(session, QCryptographicHash::Sha256).toHex().left(16));
    m_busName = kBusNamePrefix + m_key;
    if (!m_runtimeDir.isEmpty())
        m_socketPath = m_runtimeDir + QStringLiteral("/larkboard-") + m_key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance()
{
    // Let the name go now rather than when the connection closes, so that a restart of this
    // program finds the session free.
    if (m_ownsBusName)
        QDBusConnection::sessionBus().unregisterService(m_busName);
    if (m_server)
        m_server->close(); // removes the socket file before the lock is let go
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

SingleInstance::Claim SingleInstance::claim(Request request)
{
    if (const auto onBus = claimOnBus(request))
        return *onBus;
    return claimWithSocket(request);
}

std::optional<SingleInstance::Claim> SingleInstance::claimOnBus(Request request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    m_where = QStringLiteral("session bus name ") + m_busName;
    // The object first, so that a start that sees the name finds something to call.
    auto *object = new SingleInstanceBusObject(*this);
    if (!bus.registerObject(kBusPath, object, QDBusConnection::ExportAllSlots)) {
        delete object;
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = bus.interface()->registerService(
            m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!registered.isValid()) {
            // A bus that lets nobody own names: the socket does the job instead.
            qCInfo(lcInstance).noquote() << "cannot own" << m_busName
                                         << "on the session bus:" << registered.error().message();
            bus.unregisterObject(kBusPath);
            delete object;
            return std::nullopt;
        }
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsBusName = true;
            return Claim::First;
        }
        bus.unregisterObject(kBusPath);
        const QString method
            = request == Request::OpenSettings ? QStringLiteral("OpenSettings") : QStringLiteral("Activate");
        const QDBusMessage call = QDBusMessage::createMethodCall(m_busName, kBusPath, kBusInterface, method);
        const QDBusMessage answer = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Claim::Raised;
        // The holder may have ended between the two calls; then the name is free for this one.
        if (bus.interface()->isServiceRegistered(m_busName).value())
            return Claim::NoAnswer;
        if (!bus.registerObject(kBusPath, object, QDBusConnection::ExportAllSlots))
            break;
    }
    delete object;
    return Claim::NoAnswer;
}

SingleInstance::Claim SingleInstance::claimWithSocket(Request request)
{
    if (m_socketPath.isEmpty()) {
        // Never refuse to start for want of a place to meet: run, unguarded.
        qCWarning(lcInstance) << "no private runtime folder ($XDG_RUNTIME_DIR): a second start is not noticed";
        return Claim::First;
    }
    m_where = QStringLiteral("socket ") + m_socketPath;
    const QByteArray lockPath
        = QFile::encodeName(m_runtimeDir + QStringLiteral("/larkboard-") + m_key + QStringLiteral(".lock"));
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        qCWarning(lcInstance).noquote() << "cannot open" << QFile::decodeName(lockPath)
                                        << "- a second start is not noticed";
        return Claim::First;
    }
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    do {
        // The kernel lets the lock go when its holder dies, so a lock that is held means a live
        // instance; the socket file it leaves behind is simply replaced.
        if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
            m_lockFd = lockFd;
            QLocalServer::removeServer(m_socketPath);
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!m_server->listen(m_socketPath))
                qCWarning(lcInstance).noquote() << "cannot listen on" << m_socketPath << ":" << m_server->errorString();
            connect(m_server, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket *peer = m_server->nextPendingConnection()) {
                    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                        if (!peer->canReadLine())
                            return;
                        const QByteArray asked = peer->readLine();
                        if (asked == kActivate)
                            raiseWindow();
                        else if (asked == kOpenSettings)
                            requestSettings();
                        peer->write(kDone);
                        peer->disconnectFromServer();
                    });
                }
            });
            return Claim::First;
        }
        if (askOverSocket(request)) {
            ::close(lockFd);
            return Claim::Raised;
        }
        // Held, but not listening yet: the holder is still starting.
        QThread::msleep(kRetryPauseMs);
    } while (!deadline.hasExpired());
    ::close(lockFd);
    return Claim::NoAnswer;
}

bool SingleInstance::askOverSocket(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(request == Request::OpenSettings ? kOpenSettings : kActivate);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (!answer.endsWith('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    return answer == kDone;
}

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

/// X11: the toolkit asks for activation with the time of the last event it saw, which a focus
/// change since (the user's click elsewhere) makes stale, and the X server or the window manager
/// then ignores the request. The user asked for this window by starting the program again, so ask
/// as a task bar does: the window manager's _NET_ACTIVE_WINDOW, or without one the focus at the
/// server's present time.
void activateOnX11(QWindow &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);

    const xcb_atom_t supportingCheck = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *managed = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supportingCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool hasWindowManager = managed && xcb_get_property_value_length(managed) > 0;
    std::free(managed);
    if (hasWindowManager) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // source: a pager or task bar, on the user's behalf
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
    } else {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    }
    xcb_flush(connection);
}

} // namespace

void SingleInstance::raiseWindow()
{
    // Before the window is first placed and shown there is nothing to raise: it comes up anyway.
    if (!m_window || !m_window->isVisible())
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->requestActivate();
    activateOnX11(*m_window);
}

void SingleInstance::requestSettings()
{
    raiseWindow();
    // From the event loop: the asking start has its answer before the form opens.
    QMetaObject::invokeMethod(this, &SingleInstance::settingsRequested, Qt::QueuedConnection);
}

void SingleInstanceBusObject::Activate()
{
    m_owner.raiseWindow();
}

void SingleInstanceBusObject::OpenSettings()
{
    m_owner.requestSettings();
}

} // namespace larkboard
