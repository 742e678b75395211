#pragma once

#include "platform/NetworkProxy.h"
#include "platform/firebase/FirestoreService.h"
#include "runtime/AppContext.h"

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace larkboard {

class AuthClient;
class Clock;
class FreedesktopNotifier;
class KeyValueStore;
class Notices;
class SalesHistoryClient;
class SecretStore;
class WindowPlugin;

/// The services of one run, assembled in one place for the program and for the tests' contexts.
/// It owns what it builds (the network access manager and the clients over it, the notices, the
/// desktop notifier); what is made and read before it (the store, the keyring) and what a test
/// swaps for a fake (the window plugin, the clock) are given and must outlive it, as must it the
/// contexts made over it.
class ProgramServices
{
public:
    /// Made by the caller: the store and keyring are opened and read before the services exist.
    struct Given
    {
        KeyValueStore &store;
        WindowPlugin &windowPlugin;
        Clock &clock;
        /// None: nobody's password is remembered or read in this run.
        SecretStore *secrets = nullptr;
    };

    /// What to build. A test leaves out what it does not use: Firestore opens connections and the
    /// desktop notifier talks to the session bus.
    struct Options
    {
        bool auth = true;
        /// How to build Firestore: the program's module, or the client linked into a test; none
        /// leaves it out. It gets its ID tokens from Auth, which is then built too.
        FirestoreFactory firestore{};
        bool notices = true;
        bool desktopNotifier = true;
        /// Firestore's stream follows these, as Qt's requests follow the application's proxy
        /// factory; none: it connects directly.
        std::optional<ProxyRules> proxies{};
        /// Where per-account files live; empty: none are kept.
        QString cacheFolder{};
    };

    ProgramServices(Settings settings, Given given, Options options);
    ProgramServices(const ProgramServices &) = delete;
    ProgramServices &operator=(const ProgramServices &) = delete;
    ~ProgramServices();

    /// Everything built and given, as the controllers get it.
    [[nodiscard]] const PlatformServices &platform() const { return m_platform; }
    /// A run's context over these services.
    [[nodiscard]] std::unique_ptr<AppContext> makeContext() const;

    [[nodiscard]] QNetworkAccessManager &network() const { return *m_network; }
    [[nodiscard]] SalesHistoryClient &salesHistory() const { return *m_salesHistory; }
    /// Null when left out.
    [[nodiscard]] AuthClient *auth() const { return m_auth.get(); }
    [[nodiscard]] FirestoreService *firestore() const { return m_firestore.get(); }
    [[nodiscard]] Notices *notices() const { return m_notices.get(); }
    [[nodiscard]] FreedesktopNotifier *notifier() const { return m_notifier.get(); }

private:
    // Declared in the order they are built; they go in the reverse one.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<FirestoreService> m_firestore;
    std::unique_ptr<SalesHistoryClient> m_salesHistory;
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<FreedesktopNotifier> m_notifier;
    PlatformServices m_platform;
};

} // namespace larkboard
