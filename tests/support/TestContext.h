#pragma once

#include "RecordingWindowPlugin.h"
#include "app/ProgramServices.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/SalesHistoryClient.h"
#include "runtime/AppContext.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace larkboard::test {

/// A clock the test sets by hand.
class ManualClock final : public Clock
{
public:
    [[nodiscard]] QDateTime now() const override { return current; }
    QDateTime current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
};

/// Settings that pass every check, for tests that need a context but no particular values.
inline Settings validTestSettings()
{
    Settings settings;
    settings.filePath = QStringLiteral("test.conf");
    settings.apiKey = QString(39, u'k');
    settings.projectId = QStringLiteral("demo-larkboard");
    settings.larkDocument = QStringLiteral("LarkDocument00000001");
    settings.larkSDocument = QStringLiteral("LarkSDocument0000002");
    settings.salesHost = QStringLiteral("127.0.0.1");
    settings.salesToken = QString(512, u't');
    settings.avatarUrl = QUrl(QStringLiteral("https://avatar.invalid/a.jpg"));
    return settings;
}

/// One run's worth of services and registry, private to a test: nothing leaks into the next. Only
/// the sales-history client is built over the network; the rest a test adds where it needs it.
class TestContext
{
public:
    explicit TestContext(Settings settings = validTestSettings())
        : store(directory.filePath(QStringLiteral("larkboard.json")))
        , programServices(std::move(settings), ProgramServices::Given{store, windowPlugin, clock},
                          ProgramServices::Options{.auth = false, .notices = false, .desktopNotifier = false})
    {
        (void)store.open();
        context = programServices.makeContext();
    }

    QTemporaryDir directory;
    KeyValueStore store;
    RecordingWindowPlugin windowPlugin;
    ManualClock clock;
    ProgramServices programServices;
    QNetworkAccessManager &network = programServices.network();
    SalesHistoryClient &salesHistory = programServices.salesHistory();
    std::unique_ptr<AppContext> context;
};

} // namespace larkboard::test
