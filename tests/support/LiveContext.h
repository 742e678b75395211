#pragma once

#include "RecordingWindowPlugin.h"
#include "TestContext.h"
#include "app/SalesEndpoint.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/SalesHistoryClient.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"
#include "runtime/AppContext.h"
#include "runtime/Notices.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace larkboard::test {

/// One run's services against the real peers named by the environment (the Auth and Firestore
/// emulators, the private keyring); the window plugin is the recording fake.
class LiveContext
{
public:
    explicit LiveContext(const QString &storePath = {})
        : store(storePath.isEmpty() ? directory.filePath(QStringLiteral("Documents/larkboard.json")) : storePath)
        , auth(network)
        , firestore(auth, qEnvironmentVariable("LARKBOARD_TEST_PROJECT", QStringLiteral("demo-larkboard")),
                    qEnvironmentVariable("FIRESTORE_EMULATOR_HOST"))
    {
    }

    /// Start-up step 2 and the context, as the program does them.
    [[nodiscard]] std::optional<QString> start(Settings settings = validTestSettings())
    {
        if (auto error = store.open())
            return error;
        settings.authEmulatorHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
        settings.firestoreEmulatorHost = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
        settings.projectId = qEnvironmentVariable("LARKBOARD_TEST_PROJECT", QStringLiteral("demo-larkboard"));
        salesHistory.emplace(network, salesServiceEndpoint(settings));
        PlatformServices services{std::move(settings), &store, &windowPlugin, &clock, &network};
        services.auth = &auth;
        services.firestore = &firestore;
        services.secrets = &secrets;
        services.notices = &notices;
        services.salesHistory = &*salesHistory;
        context = std::make_unique<AppContext>(std::move(services));
        return std::nullopt;
    }

    QTemporaryDir directory;
    KeyValueStore store;
    RecordingWindowPlugin windowPlugin;
    SystemClock clock;
    QNetworkAccessManager network;
    AuthClient auth;
    FirestoreClient firestore;
    SecretStore secrets;
    Notices notices{nullptr};
    /// Made by start(), from the settings it is given.
    std::optional<SalesHistoryClient> salesHistory;
    std::unique_ptr<AppContext> context;
};

} // namespace larkboard::test
