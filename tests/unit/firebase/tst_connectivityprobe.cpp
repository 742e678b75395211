// The probe that ends a reconnection pause early, against real sockets: it must notice a server
// coming back on the port it could not reach, and must never fire for a server that was
// reachable all along (that would turn the back-off into a tight loop).

#include "platform/firebase/ConnectivityProbe.h"
#include "platform/firebase/FirestoreChannel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace larkboard;

namespace {

// Listening without a port number lets the system pick an unused one. The listener closes on
// return, so connections to that port are refused until a test listens there itself.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

} // namespace

class tst_ConnectivityProbe : public QObject
{
    Q_OBJECT

private slots:
    void addressOfTheServer_data()
    {
        QTest::addColumn<QString>("emulatorHost");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // An empty emulator host selects the public service over the HTTPS port.
        QTest::newRow("production") << QString() << "firestore.googleapis.com" << 443;
        QTest::newRow("emulator") << "127.0.0.1:8181"
                                  << "127.0.0.1" << 8181;
        QTest::newRow("emulator by name") << "localhost:9000"
                                          << "localhost" << 9000;
        // The brackets keep the address's own colons apart from the one before the port, so
        // "[::1]:8181" must give "::1" and 8181. Splitting at the first colon would fail this row.
        QTest::newRow("emulator on IPv6") << "[::1]:8181"
                                          << "::1" << 8181;
    }

    void addressOfTheServer()
    {
        QFETCH(QString, emulatorHost);
        QFETCH(QString, host);
        QFETCH(int, port);
        const FirestoreChannel channel(QStringLiteral("demo-probe"), emulatorHost);
        QCOMPARE(channel.serverAddress().first, host);
        QCOMPARE(channel.serverAddress().second, port);
    }

    void quietWhileTheServerWasReachableAllAlong()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int accepted = 0;
        connect(&server, &QTcpServer::newConnection, [&] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // drains the queue until it returns null.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                socket->deleteLater();
            }
        });
        ConnectivityProbe probe;
        QSignalSpy returned(&probe, &ConnectivityProbe::returned);
        probe.start(QStringLiteral("127.0.0.1"), server.serverPort());
        // Three connections prove that the probe kept trying after its first success, so the zero
        // below does not come from a lack of attempts.
        QTRY_VERIFY(accepted >= 3);
        QCOMPARE(returned.count(), 0);
        // A success with no failure before it must not end the probing either.
        QVERIFY(probe.isRunning());
    }

    void reportsOnceWhenTheServerComesBack()
    {
        const quint16 port = freePort();
        ConnectivityProbe probe;
        QSignalSpy returned(&probe, &ConnectivityProbe::returned);
        probe.start(QStringLiteral("127.0.0.1"), port);
        QTest::qWait(1200); // a few refused attempts
        QCOMPARE(returned.count(), 0);

        QTcpServer server;
        // The port that refused until now starts accepting, and this change is what the probe must
        // report.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QElapsedTimer sinceListening;
        sinceListening.start();
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 5000);
        qInfo("the probe noticed the server %lld ms after it started listening", sinceListening.elapsed());
        QVERIFY(!probe.isRunning());
        // The server keeps listening during this wait, so a repeated report would raise the count
        // to 2.
        QTest::qWait(1200);
        QCOMPARE(returned.count(), 1);
    }

    void stoppedProbeStaysQuiet()
    {
        const quint16 port = freePort();
        ConnectivityProbe probe;
        QSignalSpy returned(&probe, &ConnectivityProbe::returned);
        probe.start(QStringLiteral("127.0.0.1"), port);
        // Leaves time for refused attempts, so that the server opened below would count as a
        // return if stop() had no effect.
        QTest::qWait(700);
        probe.stop();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QTest::qWait(1200);
        QCOMPARE(returned.count(), 0);
    }

    void restartForgetsEarlierFailures()
    {
        // A failure seen before start() belongs to an earlier pause: against a reachable
        // server the restarted probe must stay quiet.
        const quint16 port = freePort();
        ConnectivityProbe probe;
        QSignalSpy returned(&probe, &ConnectivityProbe::returned);
        probe.start(QStringLiteral("127.0.0.1"), port);
        QTest::qWait(700);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // No events are processed between listen() and this call, so the first run cannot report
        // the server before the restart. Only a failure carried over from that run could trigger
        // the signal now.
        probe.start(QStringLiteral("127.0.0.1"), port);
        QTest::qWait(1500);
        QCOMPARE(returned.count(), 0);
    }
};

// Sockets, timers and qWait() need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_ConnectivityProbe)
#include "tst_connectivityprobe.moc"
