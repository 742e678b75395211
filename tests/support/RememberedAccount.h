#pragma once

// What an earlier run of the program leaves on the machine for an account it remembers: the user
// name in the store file, the password in the keyring and, once it has seen figures, the last
// product document in the cache folder.

#include "LiveContext.h"
#include "controllers/LastFigures.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QtTest>

#include <optional>

namespace larkboard::test {

/// The user name in the store file at `storePath` and the password in the keyring; false when
/// either could not be written.
inline bool seedRememberedCredentials(const QString &storePath, const QString &email, const QString &password)
{
    KeyValueStore seeded(storePath);
    if (seeded.open())
        return false;
    seeded.write(QStringLiteral("userName"), email);
    SecretStore secrets;
    return !secrets.storeAndWait(email, password);
}

/// The product documents an earlier run kept for `email` in `cacheFolder`, confirmed by the server
/// at `written`: Lark's with `larkTotal` as its sales figure, and LarkS's with `larkSTotal` if
/// given. The project is the one the tests' contexts use. False when the file was not written.
inline bool seedKeptFigures(const QString &cacheFolder, const QString &email, const QDateTime &written,
                            qint64 larkTotal, std::optional<qint64> larkSTotal = std::nullopt)
{
    const Settings settings = validTestSettings();
    const QString project = qEnvironmentVariable("LARKBOARD_TEST_PROJECT", settings.projectId);
    const AccountCache::Account account{project, QStringLiteral("uid-earlier")};
    const auto document = [&written](qint64 total) {
        return DocumentSnapshot{true,
                                {},
                                ValueMap{{QStringLiteral("saleData"), Value::fromInteger(total)},
                                         {QStringLiteral("todaySale"), Value::fromInteger(3)},
                                         {QStringLiteral("yesterdaySale"), Value::fromInteger(2)},
                                         {QStringLiteral("targetManager"), Value::fromArray({})}},
                                Timestamp::fromDateTime(written)};
    };
    LastFigures kept(AccountCache(cacheFolder), project, true);
    kept.keep(account, email, QStringLiteral("LARK/") + settings.larkDocument, document(larkTotal));
    if (larkSTotal)
        kept.keep(account, email, QStringLiteral("LARKS/") + settings.larkSDocument, document(*larkSTotal));
    // The file is written as a later event.
    return QTest::qWaitFor([&cacheFolder] { return !QDir(cacheFolder).isEmpty(QDir::Files); });
}

} // namespace larkboard::test
