// The pauses between reconnection attempts.

#include "platform/firebase/ExponentialBackoff.h"

#include <QTest>

using namespace larkboard;
using std::chrono::milliseconds;

// Feeds ExponentialBackoff a fixed random source, so its pauses can be compared to the exact
// millisecond. takeDelay() hands out the next pause and moves the sequence on: nothing at first,
// then one second, then half as much again up to a minute. backoffAndRun() keeps one operation
// waiting, which the event loop runs unless a cancel or a later call comes first.
class tst_ExponentialBackoff : public QObject
{
    Q_OBJECT

private slots:
    void pausesGrowToTheLongestAndResetToNone();
    void jitterStaysWithinHalfThePause_data();
    void jitterStaysWithinHalfThePause();
    void operationRunsAfterThePauseUnlessCancelled();
};

void tst_ExponentialBackoff::pausesGrowToTheLongestAndResetToNone()
{
    ExponentialBackoff backoff([] { return 0.5; }); // the middle of the jitter range: no jitter
    QList<qint64> pauses;
    for (int attempt = 0; attempt < 14; ++attempt)
        pauses.append(backoff.takeDelay().count());
    // The fraction is dropped before the next step: 5062 gives 7593, and 7593 gives 11389.5, kept
    // as 11389. 57654 would give 86481, so the limit of 60000 takes over.
    QCOMPARE(pauses,
             (QList<qint64>{0, 1000, 1500, 2250, 3375, 5062, 7593, 11389, 17083, 25624, 38436, 57654, 60000, 60000}));

    backoff.reset();
    QCOMPARE(backoff.takeDelay(), milliseconds(0));
    QCOMPARE(backoff.takeDelay(), milliseconds(1000));
    backoff.resetToMax();
    QCOMPARE(backoff.takeDelay(), milliseconds(60000));
}

void tst_ExponentialBackoff::jitterStaysWithinHalfThePause_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("firstPause");
    QTest::addColumn<qint64>("longestPause");
    QTest::newRow("lowest") << 0.0 << qint64(500) << qint64(30000);
    // 1000 times (0.5 + 0.999999) is 1499.999, cut to 1499. Jitter is applied after the limit, so
    // the longest pause can exceed a minute.
    QTest::newRow("highest") << 0.999999 << qint64(1499) << qint64(89999);
}

void tst_ExponentialBackoff::jitterStaysWithinHalfThePause()
{
    QFETCH(double, random);
    ExponentialBackoff backoff([random] { return random; });
    backoff.reset();
    QCOMPARE(backoff.takeDelay(), milliseconds(0)); // no pause varies around nothing
    QTEST(qint64(backoff.takeDelay().count()), "firstPause");
    backoff.resetToMax();
    QTEST(qint64(backoff.takeDelay().count()), "longestPause");
}

void tst_ExponentialBackoff::operationRunsAfterThePauseUnlessCancelled()
{
    ExponentialBackoff backoff([] { return 0.5; });
    int runs = 0;
    backoff.backoffAndRun([&runs] { ++runs; });
    QVERIFY(backoff.isWaiting());
    QTRY_COMPARE(runs, 1);
    QVERIFY(!backoff.isWaiting());

    // Back to a zero pause, so that processEvents() below would run the operation if cancel() had
    // left it waiting.
    backoff.reset();
    backoff.backoffAndRun([&runs] { ++runs; });
    backoff.cancel();
    QCoreApplication::processEvents(); // a zero pause would have run the operation here
    QCOMPARE(runs, 1);

    // A later call replaces the waiting operation.
    backoff.reset();
    int replaced = 0;
    backoff.backoffAndRun([&replaced] { ++replaced; });
    backoff.backoffAndRun([&runs] { ++runs; });
    QTRY_COMPARE(runs, 2);
    QCOMPARE(replaced, 0);
}

QTEST_GUILESS_MAIN(tst_ExponentialBackoff)
#include "tst_exponentialbackoff.moc"
