#pragma once

#include "ControllerRegistry.h"
#include "Settings.h"

#include <QJSEngine>

#include <memory>

class QNetworkAccessManager;

namespace larkboard {

class AuthClient;
class Clock;
class DesktopNotifier;
class FirestoreService;
class KeyValueStore;
class Notices;
class SalesHistoryClient;
class SecretStore;
class WindowPlugin;

/// The platform services of one run, built once and handed to the controllers. The context does
/// not own them: main (or a test) does, and keeps them alive longer than the registry.
struct PlatformServices
{
    Settings settings;
    KeyValueStore *store = nullptr;
    WindowPlugin *windowPlugin = nullptr;
    Clock *clock = nullptr;
    QNetworkAccessManager *network = nullptr;
    AuthClient *auth = nullptr;
    FirestoreService *firestore = nullptr;
    SecretStore *secrets = nullptr;
    Notices *notices = nullptr;
    SalesHistoryClient *salesHistory = nullptr;
    /// The desktop's notices; none in tests that do not look at them.
    DesktopNotifier *notifier = nullptr;
    /// Where per-account files live (AccountCache); empty: none are kept.
    QString cacheFolder{};
};

/// One run's registry and services. Controllers are constructed with it; QML reaches the running
/// context through current(), which main and each test set.
class AppContext
{
public:
    explicit AppContext(PlatformServices services);
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;
    ~AppContext();

    [[nodiscard]] ControllerRegistry &registry() { return m_registry; }
    [[nodiscard]] PlatformServices &services() { return m_services; }

    /// The context that QML types and private controllers use.
    [[nodiscard]] static AppContext &current();

private:
    PlatformServices m_services;
    AppContext *m_previous = nullptr;
    ControllerRegistry m_registry;
};

/// Obtains the registered T (offering a fresh one) for a QML singleton, keeping C++ ownership.
template<std::derived_from<Controller> T>
T *registeredForQml()
{
    AppContext &context = AppContext::current();
    T &instance = context.registry().obtain(std::make_unique<T>(context));
    QJSEngine::setObjectOwnership(&instance, QJSEngine::CppOwnership);
    return &instance;
}

/// A lazily initialised module reference: the first use obtains the registered controller with a
/// freshly constructed one; from then on it denotes that registered instance.
template<std::derived_from<Controller> T>
class ControllerRef
{
public:
    explicit ControllerRef(AppContext &context)
        : m_context(context)
    {
    }

    T &operator()()
    {
        if (!m_instance)
            m_instance = &m_context.registry().obtain(std::make_unique<T>(m_context));
        return *m_instance;
    }

private:
    AppContext &m_context;
    T *m_instance = nullptr;
};

} // namespace larkboard
