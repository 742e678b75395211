/*
 * Builds a test's services in the constructor, with settings whose emulator hosts and project come
 * from the environment, but opens no store until start() is called. start() must succeed before a
 * test uses the context, while the service references are usable from construction.
 */
#pragma once

#include "RecordingWindowPlugin.h"
#include "TestContext.h"
#include "app/ProgramServices.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"
#include "runtime/Notices.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace larkboard::test {

/// One run's services against the real peers named by the environment (the Auth and Firestore
/// emulators, the private keyring); the window plugin is the recording fake.
class LiveContext
{
public:
    explicit LiveContext(const QString &storePath = {}, Settings settings = validTestSettings())
        : store(storePath.isEmpty() ? directory.filePath(QStringLiteral("Documents/larkboard.json")) : storePath)
        , programServices(againstEmulators(std::move(settings)),
                          ProgramServices::Given{store, windowPlugin, clock, &secrets},
                          ProgramServices::Options{.firestore = makeFirestoreClient, .desktopNotifier = false})
    {
    }

    /// Start-up step 2 and the context, as the program does them.
    [[nodiscard]] std::optional<QString> start()
    {
        // On an error the context stays null, so callers must check the result first.
        if (auto error = store.open())
            return error;
        context = programServices.makeContext();
        return std::nullopt;
    }

    // Declaration order matters: the store's default path comes from the directory, and
    // programServices takes the four members above it. Destruction runs in reverse, so the context
    // goes first and the temporary folder last.
    QTemporaryDir directory;
    KeyValueStore store;
    RecordingWindowPlugin windowPlugin;
    SystemClock clock;
    SecretStore secrets;
    ProgramServices programServices;
    // These references dereference programServices while members are being initialised, so they
    // must stay below it.
    AuthClient &auth = *programServices.auth();
    FirestoreService &firestore = *programServices.firestore();
    Notices &notices = *programServices.notices();
    std::unique_ptr<AppContext> context;

private:
    static Settings againstEmulators(Settings settings)
    {
        // Overwrites the caller's value even when the variable is unset, which gives an empty
        // host.
        settings.authEmulatorHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
        settings.firestoreEmulatorHost = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
        // The fallback applies only when the variable is unset; one set to empty gives an empty
        // project.
        settings.projectId = qEnvironmentVariable("LARKBOARD_TEST_PROJECT", QStringLiteral("demo-larkboard"));
        return settings;
    }
};

} // namespace larkboard::test
