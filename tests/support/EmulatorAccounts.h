#pragma once

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <QtGlobal>

namespace larkboard::test {

/// Creates an account in the Auth emulator named by FIREBASE_AUTH_EMULATOR_HOST; returns false
/// when the emulator refused it.
inline bool createEmulatorAccount(const QString &email, const QString &password)
{
    const QString host = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/accounts:signUp?key=test").arg(host)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body
        = QJsonDocument(QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}}).toJson();
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}

/// A fresh address for one test, so tests never share accounts: prefix + random + domain.
inline QString uniqueEmail(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@larkboard.test");
}

} // namespace larkboard::test
