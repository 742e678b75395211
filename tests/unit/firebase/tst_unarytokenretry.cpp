// The one retry path of the Firestore client's single calls, an update and a read alike: a call
// the server refuses as UNAUTHENTICATED is made once more with a forced refresh, never twice,
// and no call goes out when the token source fails. A scripted gRPC service of our own plays
// Firestore, refusing the first tokens as expired; a fake hands out the tokens.

#include "FakeIdTokenSource.h"
#include "ScriptedFirestore.h"

#include "platform/firebase/FirestoreClient.h"

#include <QTest>

using namespace larkboard;
using namespace larkboard::test;

class tst_UnaryTokenRetry : public QObject
{
    Q_OBJECT

private slots:
    void refusedTokenIsRefreshedOnce_data();
    void refusedTokenIsRefreshedOnce();
};

void tst_UnaryTokenRetry::refusedTokenIsRefreshedOnce_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("tokenFailure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QList<bool>>("forcedRefreshes");

    const QString refusedTwice = QStringLiteral("UNAUTHENTICATED: token expired");
    const QString noToken = QStringLiteral("No ID token: network down");
    for (const bool update : {true, false}) {
        const QByteArray call = update ? "update" : "read";
        const auto row
            = [&call](const char *tag) -> QTestData & { return QTest::newRow((call + ", " + tag).constData()); };
        row("token accepted") << update << true << 0 << QString() << QString() << 1 << QList<bool>{false};
        row("first token expired") << update << true << 1 << QString() << QString() << 2 << QList<bool>{false, true};
        row("refreshed token refused too")
            << update << true << 2 << QString() << refusedTwice << 2 << QList<bool>{false, true};
        row("token source failing") << update << true << 0 << QStringLiteral("network down") << noToken << 0
                                    << QList<bool>{false};
        // Without a user there is no token to refresh: the refusal stands.
        row("signed out, refused") << update << false << 1 << QString() << refusedTwice << 1 << QList<bool>();
    }
}

void tst_UnaryTokenRetry::refusedTokenIsRefreshedOnce()
{
    QFETCH(bool, update);
    QFETCH(bool, signedIn);
    QFETCH(int, refused);
    QFETCH(QString, tokenFailure);
    QFETCH(QString, error);
    QFETCH(int, calls);
    QFETCH(QList<bool>, forcedRefreshes);

    ScriptedFirestore service;
    // token-1 ... token-<refused> have expired; a call without a token counts as token-1.
    service.acceptsAuthorization = [refused](const std::string &authorization) {
        const std::string prefix = "Bearer token-";
        const int number = authorization.empty() ? 1 : std::stoi(authorization.substr(prefix.size()));
        return number > refused;
    };
    FakeIdTokenSource tokens;
    tokens.signedIn = signedIn;
    tokens.failure = tokenFailure;
    FirestoreClient client(tokens, QStringLiteral("demo-unary"), QString::fromStdString(service.address()));

    std::optional<QString> outcome; // empty when the call succeeded
    if (update) {
        client.updateField(QStringLiteral("LARK"), QStringLiteral("a"), QStringLiteral("targetManager"),
                           Value::fromArray({}), std::nullopt, [&outcome](WriteOutcome result, const QString &message) {
                               QCOMPARE(result == WriteOutcome::Ok, message.isEmpty());
                               outcome = message;
                           });
    } else {
        client.get(QStringLiteral("LARK"), QStringLiteral("a"),
                   [&outcome](const std::variant<DocumentSnapshot, QString> &result) {
                       if (const auto *message = std::get_if<QString>(&result))
                           outcome = *message;
                       else
                           outcome = std::get<DocumentSnapshot>(result).exists ? QString() : QStringLiteral("missing");
                   });
    }
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(*outcome, error);
    QCOMPARE(update ? service.updateCalls.load() : service.getCalls.load(), calls);
    QCOMPARE(tokens.requests, forcedRefreshes);

    // Nothing more follows the answer.
    QTest::qWait(200);
    QCOMPARE(update ? service.updateCalls.load() : service.getCalls.load(), calls);
}

QTEST_GUILESS_MAIN(tst_UnaryTokenRetry)
#include "tst_unarytokenretry.moc"
