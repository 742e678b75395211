// A subscription outlives its server: the Firestore emulator is killed while a subscription is
// open and started again on the same port. The emulator is one of this test's own, so that the
// emulator the other tests share is left alone.

#include "FirebaseTestSupport.h"
#include "OwnService.h"

#include "platform/firebase/AuthClient.h"
#include "platform/firebase/ExponentialBackoff.h"
#include "platform/firebase/FirestoreClient.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("recovery-pass-3");
const QString kCollection = QStringLiteral("LARKS");
const QString kDocument = QStringLiteral("RecoveryDocument0001");

QJsonObject saleFields(qint64 sale)
{
    return {{"saleData", QJsonObject{{"integerValue", QString::number(sale)}}}};
}

} // namespace

class tst_FirestoreRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void subscriberSeesTheRestartedServerWithoutAnyAction();

private:
    EmulatorEnvironment m_environment;
    OwnService m_emulator{QStringLiteral("firestore")};
};

void tst_FirestoreRecovery::initTestCase()
{
    m_environment = EmulatorEnvironment::fromEnvironment();
    QVERIFY2(!m_environment.authHost.isEmpty(), "FIREBASE_AUTH_EMULATOR_HOST is not set");
    QVERIFY(m_emulator.start());
    m_environment.firestoreHost = m_emulator.host();
}

void tst_FirestoreRecovery::subscriberSeesTheRestartedServerWithoutAnyAction()
{
    EmulatorAdmin admin(m_environment);
    admin.writeDocument(kCollection, kDocument, saleFields(1));

    QNetworkAccessManager network;
    AuthClient auth(network);
    auth.initialize(QStringLiteral("test-api-key"), m_environment.authHost);
    const QString email = QStringLiteral("recovery-%1@larkboard.test").arg(uniqueSuffix());
    admin.createAccount(email, kPassword);
    bool signedIn = false;
    auth.signIn(email, kPassword, [&signedIn](std::optional<AuthError> error) { signedIn = !error; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, 15000);

    FirestoreClient client(auth, m_environment.projectId, m_environment.firestoreHost);
    QList<qint64> sales; // -1 for "no document"
    QElapsedTimer sinceRestart;
    qint64 recoveredAfterMs = -1;
    client.listen(kCollection, kDocument, [&](const DocumentSnapshot &snapshot) {
        sales.append(snapshot.exists ? snapshot.fields.value(QStringLiteral("saleData")).toInteger() : -1);
        if (sinceRestart.isValid() && recoveredAfterMs < 0)
            recoveredAfterMs = sinceRestart.elapsed();
    });
    QTRY_COMPARE_WITH_TIMEOUT(sales, QList<qint64>{1}, 15000);

    QVERIFY(m_emulator.kill());
    QVERIFY(m_emulator.start());
    sinceRestart.start();
    QCOMPARE(sales, QList<qint64>{1}); // nothing was made up while the server was away

    // The new server holds no data: what the subscriber sees now is "no document". The
    // longest pause between attempts, jitter included, bounds the wait.
    const int backoffWindowMs
        = static_cast<int>(ExponentialBackoff::kMaxDelay.count() * (1 + ExponentialBackoff::kJitterFactor));
    QTRY_COMPARE_WITH_TIMEOUT(sales, (QList<qint64>{1, -1}), backoffWindowMs);
    qInfo("recovered %lld ms after the restarted emulator was ready", recoveredAfterMs);

    admin.writeDocument(kCollection, kDocument, saleFields(2));
    QTRY_COMPARE_WITH_TIMEOUT(sales, (QList<qint64>{1, -1, 2}), 15000);
    QCOMPARE(client.openStreamCount(), 1);
}

QTEST_GUILESS_MAIN(tst_FirestoreRecovery)
#include "tst_firestorerecovery.moc"
