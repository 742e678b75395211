#pragma once

// One signed-in client of the emulators for the product tests: its own Auth and Firestore
// clients, a private context whose registry holds the window and product controllers, and the
// console lines it wrote.

#include "FirebaseTestSupport.h"
#include "TestContext.h"
#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"
#include "runtime/ConsoleLog.h"
#include "runtime/Notices.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace larkboard::test {

/// A 20-character document identifier no other test uses.
inline QString freshDocumentId(const QString &prefix)
{
    return (prefix + uniqueSuffix() + uniqueSuffix()).left(20).leftJustified(20, u'0');
}

inline QJsonObject integerValue(qint64 value)
{
    return {{QStringLiteral("integerValue"), QString::number(value)}};
}

/// A target entry in the REST form, with any further fields another writer may have added.
inline QJsonObject restEntry(qint64 week, qint64 target, QJsonObject extra = {})
{
    QJsonObject fields{{QStringLiteral("week"), integerValue(week)},
                       {QStringLiteral("createDate"),
                        QJsonObject{{QStringLiteral("timestampValue"), QStringLiteral("2026-12-13T01:30:00Z")}}},
                       {QStringLiteral("target"), integerValue(target)},
                       {QStringLiteral("complete"), integerValue(0)}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        fields.insert(it.key(), it.value());
    return {{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), fields}}}};
}

inline QJsonObject productFields(qint64 saleData, qint64 today, qint64 yesterday, const QJsonArray &entries)
{
    return {{QStringLiteral("saleData"), integerValue(saleData)},
            {QStringLiteral("todaySale"), integerValue(today)},
            {QStringLiteral("yesterdaySale"), integerValue(yesterday)},
            {QStringLiteral("targetManager"),
             QJsonObject{{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), entries}}}}}};
}

/// The stored `targetManager` entries as (week, target) pairs, in array order.
inline QList<QPair<qint64, qint64>> storedTargets(EmulatorAdmin &admin, const QString &collection, const QString &id)
{
    QList<QPair<qint64, qint64>> pairs;
    const auto document = admin.readDocument(collection, id);
    if (!document)
        return pairs;
    const QJsonArray values = document->value(QStringLiteral("fields"))
                                  .toObject()
                                  .value(QStringLiteral("targetManager"))
                                  .toObject()
                                  .value(QStringLiteral("arrayValue"))
                                  .toObject()
                                  .value(QStringLiteral("values"))
                                  .toArray();
    for (const QJsonValue &value : values) {
        const QJsonObject fields
            = value.toObject().value(QStringLiteral("mapValue")).toObject().value(QStringLiteral("fields")).toObject();
        pairs.append({fields.value(QStringLiteral("week"))
                          .toObject()
                          .value(QStringLiteral("integerValue"))
                          .toString()
                          .toLongLong(),
                      fields.value(QStringLiteral("target"))
                          .toObject()
                          .value(QStringLiteral("integerValue"))
                          .toString()
                          .toLongLong()});
    }
    return pairs;
}

/// A signed-in client: Auth, Firestore, a private registry with the product controller.
class ProductClient
{
public:
    ProductClient(const EmulatorEnvironment &environment, const QString &larkId, const QString &larkSId)
        : services(settingsFor(environment, larkId, larkSId))
        , firestore(auth, environment.projectId, environment.firestoreHost)
    {
        auth.initialize(QStringLiteral("test-key"), environment.authHost);
        PlatformServices platform = services.context->services();
        platform.auth = &auth;
        platform.firestore = &firestore;
        platform.secrets = &secrets;
        platform.notices = &notices;
        services.context.reset();
        services.context = std::make_unique<AppContext>(platform);
        window = &services.context->registry().obtain(std::make_unique<WindowsSizeController>(*services.context));
        products = &services.context->registry().obtain(std::make_unique<ProductItemController>(*services.context));
        products->setAdminCheck([] { return true; });
    }

    ProductClient(const ProductClient &) = delete;
    ProductClient &operator=(const ProductClient &) = delete;
    // The controllers cancel their subscriptions on the way out, so they go before the client.
    ~ProductClient() { services.context.reset(); }

    void signIn(const QString &email, const QString &password)
    {
        std::optional<std::optional<AuthError>> outcome;
        auth.signIn(email, password, [&outcome](std::optional<AuthError> error) { outcome = std::move(error); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(!outcome->has_value());
    }

    static Settings settingsFor(const EmulatorEnvironment &environment, const QString &larkId, const QString &larkSId)
    {
        Settings settings = validTestSettings();
        settings.projectId = environment.projectId;
        settings.larkDocument = larkId;
        settings.larkSDocument = larkSId;
        return settings;
    }

    TestContext services;
    AuthClient auth{services.network};
    FirestoreClient firestore;
    // For the views' own login controllers (the user bar's), which the product tests never use.
    SecretStore secrets;
    Notices notices{nullptr};
    WindowsSizeController *window = nullptr;
    ProductItemController *products = nullptr;
};

} // namespace larkboard::test
