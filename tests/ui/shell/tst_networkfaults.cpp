// The program's window against a Firestore server that goes away: the emulator (one of this
// test's own) is killed while the strip shows both live cards and started again on the same
// port. The cards must come to show the new server's figures with no action by the user.

#include "EmulatorAccounts.h"
#include "OwnService.h"
#include "ProductPeers.h"
#include "ShellHarness.h"

#include <QElapsedTimer>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("network-faults-pass");

QString cardTotal(Shell &shell, const QString &card)
{
    QQuickItem *item = shell.item(card);
    QObject *text = item ? item->findChild<QObject *>(QStringLiteral("saleDataText")) : nullptr;
    return text ? text->property("text").toString() : QString();
}

} // namespace

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"));
        QVERIFY(m_emulator.start());
        // The program's Firestore client reads the variable, as it does at start-up.
        qputenv("FIRESTORE_EMULATOR_HOST", m_emulator.host().toUtf8());
        m_environment = EmulatorEnvironment::fromEnvironment();
    }

    void cardsFollowARestartedServerWithoutAnyAction()
    {
        const Settings settings = validTestSettings();
        EmulatorAdmin admin(m_environment);
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(1280, 164, 131, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(742, 58, 264, {}));

        const QString email = uniqueEmail(QStringLiteral("faults"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Shell shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        QTest::qWait(200); // laid out before the click
        signInFromTheView(shell, email, kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(shell.content(), QStringLiteral("controlView"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, QStringLiteral("larkCard")), QStringLiteral("1280"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, QStringLiteral("larkSCard")), QStringLiteral("742"), 15000);

        QVERIFY(m_emulator.kill());
        QTest::qWait(3000); // an outage long enough for the reconnection pauses to grow
        QVERIFY(m_emulator.start());
        QElapsedTimer sinceReady;
        sinceReady.start();
        // The restarted server starts empty: the other system writes the figures again.
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(1301, 185, 131, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(750, 66, 264, {}));
        const qint64 writtenAfter = sinceReady.elapsed();
        QCOMPARE(shell.content(), QStringLiteral("controlView"));

        // The longest back-off pause, jitter included, bounds the wait; the figure is printed.
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, QStringLiteral("larkCard")), QStringLiteral("1301"), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, QStringLiteral("larkSCard")), QStringLiteral("750"), 90000);
        // A fresh emulator takes seconds over its first requests; what the program adds is the
        // time from the server answering (the writes returned) to both cards showing the figures.
        qInfo("the restarted emulator answered the writes %lld ms after it reported ready; both cards "
              "showed the new figures %lld ms after that",
              writtenAfter, sinceReady.elapsed() - writtenAfter);
        QCOMPARE(shell.login().loginStatus(), QStringLiteral("Loged"));
        QCOMPARE(shell.live.firestore.openStreamCount(), 1);
    }

private:
    OwnService m_emulator{QStringLiteral("firestore")};
    EmulatorEnvironment m_environment;
};

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
