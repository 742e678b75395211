#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace larkboard::test {

namespace detail {

/// The JSON answer of a POST, or nothing when it failed.
inline std::optional<QJsonObject> postAndWait(QNetworkAccessManager &network, const QUrl &url, const QJsonObject &body,
                                              const QByteArray &bearer = {})
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace detail

/// Creates an account with a verified address in the Auth emulator named by
/// FIREBASE_AUTH_EMULATOR_HOST (the security rules trust only verified addresses); returns false
/// when the emulator refused it.
inline bool createEmulatorAccount(const QString &email, const QString &password)
{
    const QString host = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    const QString project = qEnvironmentVariable("LARKBOARD_TEST_PROJECT", QStringLiteral("demo-larkboard"));
    const QString base = QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1").arg(host);
    QNetworkAccessManager network;
    const auto created = detail::postAndWait(network, QUrl(base + QStringLiteral("/accounts:signUp?key=test")),
                                             {{"email", email}, {"password", password}});
    if (!created)
        return false;
    const QJsonObject verify{{"localId", created->value(QStringLiteral("localId"))}, {"emailVerified", true}};
    return detail::postAndWait(network, QUrl(base + QStringLiteral("/projects/%1/accounts:update").arg(project)),
                               verify, "owner")
        .has_value();
}

/// Deletes an account of the Auth emulator with its owner rights, as the back office would; false
/// when it could not be found or deleted. Tokens issued to it before stay valid until they expire.
inline bool deleteEmulatorAccount(const QString &email)
{
    const QString host = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    const QString project = qEnvironmentVariable("LARKBOARD_TEST_PROJECT", QStringLiteral("demo-larkboard"));
    const QString base = QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/projects/%2").arg(host, project);
    QNetworkAccessManager network;
    const auto found = detail::postAndWait(network, QUrl(base + QStringLiteral("/accounts:lookup")),
                                           {{"email", QJsonArray{email}}}, "owner");
    const QJsonArray users = found ? found->value(QStringLiteral("users")).toArray() : QJsonArray();
    if (users.isEmpty())
        return false;
    const QJsonObject target{{"localId", users.first().toObject().value(QStringLiteral("localId"))}};
    return detail::postAndWait(network, QUrl(base + QStringLiteral("/accounts:delete")), target, "owner").has_value();
}

/// A fresh address for one test, so tests never share accounts: prefix + random + domain.
inline QString uniqueEmail(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@larkboard.test");
}

} // namespace larkboard::test
