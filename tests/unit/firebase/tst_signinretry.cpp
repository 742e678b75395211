// Which failed sign-ins are tried again, and when.

#include "platform/firebase/IdentityToolkit.h"
#include "platform/firebase/SignInRetry.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace larkboard;
using std::chrono::milliseconds;

// Covers the two halves of retrying a sign-in: classifySignInFailure() decides whether another
// attempt can help, and SignInRetry decides when it is made. schedule() stores an attempt and
// returns the pause chosen for it. The attempt then runs when the pause ends, when
// networkReturned() is called, or when a probe finds the given host and port answering. reset()
// drops it and starts the pauses over.
class tst_SignInRetry : public QObject
{
    Q_OBJECT

private slots:
    void failureIsSortedByItsCause_data();
    void failureIsSortedByItsCause();
    void pausesStartAtOneSecondAndGrowToAMinute();
    void networkBackRunsTheWaitingAttemptAtOnce();
    void serviceReturningEndsThePause();
};

void tst_SignInRetry::failureIsSortedByItsCause_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("transient");

    // The columns hold plain integers, and the test casts them back to the network error type. An
    // HTTP status of 0 stands for no HTTP answer.
    const auto none = static_cast<int>(QNetworkReply::NoError);
    const auto network = [](QNetworkReply::NetworkError error) { return static_cast<int>(error); };
    // The network or the service is not there: the same request can succeed later.
    QTest::newRow("connection refused") << 0 << network(QNetworkReply::ConnectionRefusedError) << "" << true;
    QTest::newRow("no such host") << 0 << network(QNetworkReply::HostNotFoundError) << "" << true;
    QTest::newRow("no route") << 0 << network(QNetworkReply::UnknownNetworkError) << "" << true;
    QTest::newRow("network down") << 0 << network(QNetworkReply::TemporaryNetworkFailureError) << "" << true;
    QTest::newRow("connection time-out") << 0 << network(QNetworkReply::TimeoutError) << "" << true;
    // Qt reports an exceeded transfer time-out as a cancelled operation, so this error must count
    // as a time-out and not as a deliberate stop.
    QTest::newRow("transfer time-out") << 0 << network(QNetworkReply::OperationCanceledError) << "" << true;
    QTest::newRow("connection cut") << 0 << network(QNetworkReply::RemoteHostClosedError) << "" << true;
    QTest::newRow("captive portal's certificate") << 0 << network(QNetworkReply::SslHandshakeFailedError) << "" << true;
    QTest::newRow("proxy refuses") << 0 << network(QNetworkReply::ProxyConnectionRefusedError) << "" << true;
    QTest::newRow("proxy not found") << 0 << network(QNetworkReply::ProxyNotFoundError) << "" << true;
    QTest::newRow("proxy time-out") << 0 << network(QNetworkReply::ProxyTimeoutError) << "" << true;
    QTest::newRow("server error") << 500 << none << "INTERNAL" << true;
    QTest::newRow("service unavailable") << 503 << none << "UNAVAILABLE" << true;
    // 429 and 408 lie in the 4xx range with the refusals below, yet they pass with time. The range
    // alone therefore cannot decide.
    QTest::newRow("too many requests") << 429 << none << "RESOURCE_EXHAUSTED" << true;
    QTest::newRow("request time-out") << 408 << none << "" << true;
    QTest::newRow("portal's redirect") << 302 << none << "" << true;
    // Success by its status, but the body holds no tokens, as when a portal answers in the
    // service's place.
    QTest::newRow("a page where the tokens should be") << 200 << none << "Malformed answer" << true;
    // The service refused the account or the request: only someone changing something helps.
    QTest::newRow("wrong password") << 400 << none << "INVALID_PASSWORD" << false;
    QTest::newRow("invalid credentials") << 400 << none << "INVALID_LOGIN_CREDENTIALS" << false;
    QTest::newRow("no such account") << 400 << none << "EMAIL_NOT_FOUND" << false;
    QTest::newRow("disabled account") << 400 << none << "USER_DISABLED" << false;
    QTest::newRow("invalid API key") << 400 << none << "API key not valid. Please pass a valid API key." << false;
    QTest::newRow("forbidden") << 403 << none << "PERMISSION_DENIED" << false;
    // The other proxy errors here are transient, but this one lasts until someone enters
    // credentials.
    QTest::newRow("proxy wants credentials")
        << 0 << network(QNetworkReply::ProxyAuthenticationRequiredError) << "" << false;
    QTest::newRow("unknown protocol") << 0 << network(QNetworkReply::ProtocolUnknownError) << "" << false;
    // Neither a status nor a network error: no request went out, and repeating it unchanged would
    // not help.
    QTest::newRow("never sent") << 0 << none << "Authentication is not initialised" << false;
}

void tst_SignInRetry::failureIsSortedByItsCause()
{
    QFETCH(int, httpStatus);
    QFETCH(int, networkError);
    QFETCH(QString, message);
    QFETCH(bool, transient);
    const AuthError error{message, httpStatus, static_cast<QNetworkReply::NetworkError>(networkError)};
    // Just Transient is told apart, so any other result counts as a failure not worth repeating.
    QCOMPARE(classifySignInFailure(error) == SignInFailure::Transient, transient);
}

void tst_SignInRetry::pausesStartAtOneSecondAndGrowToAMinute()
{
    SignInRetry retry([] { return 0.5; }); // the middle of the jitter range: no jitter
    QList<qint64> pauses;
    for (int attempt = 0; attempt < 13; ++attempt)
        pauses.append(retry.schedule([] {}, {}, 0).count());
    // The same growth as ExponentialBackoff's but without its zero pause, so the first retry
    // already waits a second. The event loop does not run in the loop above, so the attempts
    // replace one another and none is made.
    QCOMPARE(pauses,
             (QList<qint64>{1000, 1500, 2250, 3375, 5062, 7593, 11389, 17083, 25624, 38436, 57654, 60000, 60000}));
    QVERIFY(retry.isWaiting());

    retry.reset();
    QVERIFY(!retry.isWaiting());
    QCOMPARE(retry.schedule([] {}, {}, 0), milliseconds(1000));

    // Jitter varies each pause by up to half of it, both ways.
    SignInRetry early([] { return 0.0; });
    QCOMPARE(early.schedule([] {}, {}, 0), milliseconds(500));
    SignInRetry late([] { return 0.999; });
    // 1000 times (0.5 + 0.999) is 1499; the bound leaves a millisecond for rounding.
    QVERIFY(late.schedule([] {}, {}, 0) >= milliseconds(1498));
}

void tst_SignInRetry::networkBackRunsTheWaitingAttemptAtOnce()
{
    SignInRetry retry([] { return 0.5; });
    int attempts = 0;
    retry.schedule([&attempts] { ++attempts; }, {}, 0);
    // The attempt runs inside this call, as the check that follows does not let the event loop run
    // first.
    retry.networkReturned();
    QCOMPARE(attempts, 1);
    QVERIFY(!retry.isWaiting());
    // Nothing waits any more: a second report runs nothing.
    retry.networkReturned();
    QCOMPARE(attempts, 1);

    // Left alone, the attempt runs after its pause, once.
    retry.schedule([&attempts] { ++attempts; }, {}, 0); // 1.5 s now
    QTRY_COMPARE_WITH_TIMEOUT(attempts, 2, 3000);
    QTest::qWait(100);
    QCOMPARE(attempts, 2);

    // After a reset nothing runs.
    retry.schedule([&attempts] { ++attempts; }, {}, 0);
    retry.reset();
    // reset() discarded the attempt itself, not just its timer, so the returning network finds
    // nothing to run.
    retry.networkReturned();
    QTest::qWait(1200);
    QCOMPARE(attempts, 2);
}

void tst_SignInRetry::serviceReturningEndsThePause()
{
    // Listening once makes the system pick a free port. Closing it again leaves a known port where
    // nobody answers, until the test reopens it.
    QTcpServer service;
    QVERIFY(service.listen(QHostAddress::LocalHost));
    const quint16 port = service.serverPort();
    service.close();

    SignInRetry retry([] { return 0.5; });
    retry.schedule([] {}, {}, 0); // the sequence now stands at 1.5 s
    // Two pauses are used up so that the third is long enough for the service to return well
    // before it ends.
    retry.schedule([] {}, {}, 0); // and at 2.25 s
    QElapsedTimer waited;
    waited.start();
    bool ran = false;
    retry.schedule([&ran] { ran = true; }, QStringLiteral("127.0.0.1"), port); // 2.25 s
    QTest::qWait(700); // the probe finds nobody there
    QVERIFY(!ran);
    QVERIFY(service.listen(QHostAddress::LocalHost, port));
    QTRY_VERIFY_WITH_TIMEOUT(ran, 1500);
    // Left alone, the attempt would run after 2250 ms. Finishing in under 2000 shows that the
    // probe started it and not the timer.
    QVERIFY2(waited.elapsed() < 2000, "the service's return should end the pause early");
}

// The timers and sockets used here need the application object and event loop that this macro sets
// up.
QTEST_MAIN(tst_SignInRetry)
#include "tst_signinretry.moc"
