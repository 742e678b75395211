/*
 * Builds the services that the options ask for and gathers them, with the given ones, in one
 * PlatformServices of bare pointers. The contexts from makeContext() are made from that struct, so
 * they borrow the services and do not own them. A service left out stays a null pointer there.
 */
#include "ProgramServices.h"

#include "SalesEndpoint.h"
#include "platform/DesktopNotifications.h"
#include "platform/SalesHistoryClient.h"
#include "platform/firebase/AuthClient.h"
#include "runtime/Notices.h"

#include <QNetworkAccessManager>

namespace larkboard {

ProgramServices::ProgramServices(Settings settings, Given given, Options options)
    : m_network(std::make_unique<QNetworkAccessManager>())
{
    if (options.auth || options.firestore)
        m_auth = std::make_unique<AuthClient>(*m_network);
    if (options.firestore) {
        m_firestore = options.firestore(*m_auth, settings.projectId, settings.firestoreEmulatorHost);
        // The lambda keeps its own copy of the rules, since options ends with the constructor.
        if (options.proxies)
            m_firestore->setProxy(
                [proxies = *options.proxies](const QUrl &server) { return proxies.proxyFor(server); });
    }
    // Reads the settings, so it has to come before they are moved into m_platform below.
    m_salesHistory = std::make_unique<SalesHistoryClient>(*m_network, salesServiceEndpoint(settings));
    if (options.notices)
        m_notices = std::make_unique<Notices>(nullptr);
    if (options.desktopNotifier)
        m_notifier = std::make_unique<FreedesktopNotifier>();

    m_platform
        = PlatformServices{std::move(settings), &given.store, &given.windowPlugin, &given.clock, m_network.get()};
    m_platform.auth = m_auth.get();
    m_platform.firestore = m_firestore.get();
    m_platform.secrets = given.secrets;
    m_platform.notices = m_notices.get();
    m_platform.salesHistory = m_salesHistory.get();
    m_platform.notifier = m_notifier.get();
    m_platform.cacheFolder = std::move(options.cacheFolder);
}

// Defined here, where the clients forward-declared in the header are complete types that
// unique_ptr can delete.
ProgramServices::~ProgramServices() = default;

std::unique_ptr<AppContext> ProgramServices::makeContext() const
{
    return std::make_unique<AppContext>(m_platform);
}

} // namespace larkboard
