/*
 * Loads the Firestore client from a shared library at run time and stands in for it until it
 * exists. open() checks the file, its entry points and its build text, then wraps the make
 * function in a factory. OpeningFirestore runs that on a background thread, and client() turns the
 * result into m_client, waiting if a call needs it sooner; settings are kept meanwhile. The
 * background task only reads m_modulePath and posts an event, so m_resolved, m_client and the kept
 * settings stay with the owner's thread and need no lock.
 */
#include "FirestoreModule.h"

#include "FirestoreModuleEntry.h"
#include "trace/StartupTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace larkboard {
namespace {

/// What every call answers once the module failed to open, in the words of a server out of reach.
QString moduleUnavailable()
{
    return QStringLiteral("UNAVAILABLE: the Firestore module could not be opened");
}

} // namespace

QString FirestoreModule::programPath()
{
    // cleanPath() folds any upward steps: /opt/app/bin/../lib/x.so would become /opt/app/lib/x.so.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QLatin1String(LARKBOARD_FIRESTORE_MODULE_FROM_BINDIR));
}

FirestoreModule::Opened FirestoreModule::open(const QString &path)
{
    // QLibrary would go on to try other names for a missing file and report the last one.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("the Firestore module %1 is missing").arg(path);
    QLibrary library(path);
    // gRPC's threads run as long as the process: the module is never unloaded.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return QStringLiteral("cannot load the Firestore module %1: %2").arg(path, library.errorString());
    // resolve() answers null for a symbol the library does not export, so both pointers are
    // checked before either is called.
    const auto build = reinterpret_cast<FirestoreModuleBuildFunction>(library.resolve(kFirestoreModuleBuildSymbol));
    const auto make = reinterpret_cast<FirestoreModuleMakeFunction>(library.resolve(kFirestoreModuleMakeSymbol));
    if (!build || !make)
        return QStringLiteral("%1 is not a Larkboard Firestore module").arg(path);
    // Compares the text, as the module carries its own copy of the constant at another address.
    // This has to precede any use of make: the object it returns is called through
    // FirestoreService's virtual functions, whose layout is only sure to match within one build.
    if (qstrcmp(build(), kFirestoreModuleBuild) != 0)
        return QStringLiteral("the Firestore module %1 is from another build (%2; the program is %3)")
            .arg(path, QString::fromUtf8(build()), QString::fromUtf8(kFirestoreModuleBuild));
    return FirestoreFactory([make](IdTokenSource &tokens, const QString &projectId, const QString &emulatorHost) {
        // The entry point has released the object, so this unique_ptr is its sole owner.
        return std::unique_ptr<FirestoreService>(make(&tokens, &projectId, &emulatorHost));
    });
}

OpeningFirestore::OpeningFirestore(QString modulePath, IdTokenSource &tokens, QString projectId, QString emulatorHost,
                                   std::function<void(const QString &error)> failed)
    : m_modulePath(std::move(modulePath))
    , m_tokens(tokens)
    , m_projectId(std::move(projectId))
    , m_emulatorHost(std::move(emulatorHost))
    , m_failed(std::move(failed))
{
}

// The client goes first, while the module that holds its code is still loaded (it stays so).
OpeningFirestore::~OpeningFirestore()
{
    m_client.reset();
}

void OpeningFirestore::startOpening()
{
    // The get() in client() leaves the future invalid, so m_resolved is needed as well to keep a
    // second load from starting.
    if (m_opening.valid() || m_resolved)
        return;
    // A future from std::async waits for its task when destroyed, and m_modulePath is declared
    // before m_opening, so this object and the path outlast the task. Destroying the object during
    // a load therefore blocks until the load ends.
    m_opening = std::async(std::launch::async, [this] {
        FirestoreModule::Opened opened = FirestoreModule::open(m_modulePath);
        traceStartup(StartupStep::FirestoreModuleOpened);
        // The client is built on the owner's thread; nothing happens if it already was, or if this
        // object is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { client(); }, Qt::QueuedConnection);
        return opened;
    });
}

FirestoreService *OpeningFirestore::client() const
{
    if (m_resolved)
        return m_client.get();
    const_cast<OpeningFirestore *>(this)->startOpening();
    // Blocks until the module is open or has failed, and works only once per future. Setting
    // m_resolved next sends later calls, including the one startOpening() queues, to the early
    // return above.
    FirestoreModule::Opened opened = m_opening.get();
    m_resolved = true;
    if (const auto *error = std::get_if<QString>(&opened)) {
        reportFailure(*error);
        return nullptr;
    }
    m_client = std::get<FirestoreFactory>(opened)(m_tokens, m_projectId, m_emulatorHost);
    // The proxy goes in before connectAhead(), since it has to be set before the first connection
    // is started.
    if (m_proxyFor)
        m_client->setProxy(m_proxyFor);
    if (m_healthTimings)
        m_client->setHealthTimings(m_healthTimings->first, m_healthTimings->second);
    if (m_connectAhead)
        m_client->connectAhead();
    return m_client.get();
}

void OpeningFirestore::reportFailure(const QString &error) const
{
    // Queued, so m_failed never runs inside the call that met the failure. It is posted once,
    // because client() gets here only on the pass that sets m_resolved.
    QMetaObject::invokeMethod(
        const_cast<OpeningFirestore *>(this),
        [this, error] {
            if (m_failed)
                m_failed(error);
        },
        Qt::QueuedConnection);
}

FirestoreService::SubscriptionId OpeningFirestore::listen(const QString &collection, const QString &documentId,
                                                          SnapshotHandler onSnapshot, ErrorHandler onError,
                                                          StatusHandler onStatus)
{
    if (FirestoreService *firestore = client())
        return firestore->listen(collection, documentId, std::move(onSnapshot), std::move(onError),
                                 std::move(onStatus));
    // Without the module nothing can be watched: the subscription ends at once, as a refused one.
    QMetaObject::invokeMethod(
        this,
        [onError = std::move(onError), onStatus = std::move(onStatus)] {
            // Status first, then error: the order FirestoreClient promises its subscribers. Both
            // arrive after listen() has returned 0.
            if (onStatus)
                onStatus(ListenStatus{ListenState::Refused, {}});
            if (onError)
                onError(moduleUnavailable());
        },
        Qt::QueuedConnection);
    return 0;
}

void OpeningFirestore::cancel(SubscriptionId subscription)
{
    if (FirestoreService *firestore = client())
        firestore->cancel(subscription);
}

ListenStatus OpeningFirestore::status(SubscriptionId subscription) const
{
    if (FirestoreService *firestore = client())
        return firestore->status(subscription);
    return ListenStatus{ListenState::Refused, {}};
}

void OpeningFirestore::updateField(const QString &collection, const QString &documentId, const QString &field,
                                   const Value &value, std::optional<Timestamp> expectedUpdateTime, WriteDone done)
{
    if (FirestoreService *firestore = client()) {
        firestore->updateField(collection, documentId, field, value, expectedUpdateTime, std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(WriteOutcome::Failed, moduleUnavailable()); }, Qt::QueuedConnection);
}

void OpeningFirestore::get(const QString &collection, const QString &documentId, GetDone done)
{
    if (FirestoreService *firestore = client()) {
        firestore->get(collection, documentId, std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(moduleUnavailable()); }, Qt::QueuedConnection);
}

int OpeningFirestore::openStreamCount() const
{
    // Reads m_resolved rather than calling client(), so a mere question neither starts the load
    // nor waits for it.
    return m_resolved && m_client ? m_client->openStreamCount() : 0;
}

void OpeningFirestore::setProxy(ProxyFor proxyFor)
{
    if (m_resolved && m_client)
        m_client->setProxy(std::move(proxyFor));
    else
        m_proxyFor = std::move(proxyFor);
}

void OpeningFirestore::connectAhead()
{
    if (m_resolved && m_client)
        m_client->connectAhead();
    else
        m_connectAhead = true;
}

void OpeningFirestore::closeIdleConnection()
{
    // Withdraws a kept wish too; otherwise a client built later would still connect ahead.
    m_connectAhead = false;
    if (m_resolved && m_client)
        m_client->closeIdleConnection();
}

bool OpeningFirestore::isConnected() const
{
    return m_resolved && m_client && m_client->isConnected();
}

void OpeningFirestore::setHealthTimings(std::chrono::milliseconds quietInterval,
                                        std::chrono::milliseconds checkDeadline)
{
    if (m_resolved && m_client)
        m_client->setHealthTimings(quietInterval, checkDeadline);
    else
        m_healthTimings = std::pair{quietInterval, checkDeadline};
}

QString OpeningFirestore::documentName(const QString &collection, const QString &documentId) const
{
    if (FirestoreService *firestore = client())
        return firestore->documentName(collection, documentId);
    return {};
}

} // namespace larkboard
