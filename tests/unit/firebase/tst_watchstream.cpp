// The Listen stream's states where the credentials or the server misbehave: a token the server
// refuses once or again and again, a server that asks for a pause, a token source that fails
// or is slow. A scripted gRPC service of our own plays Firestore (the emulator never refuses a
// token as expired nor asks for a pause), and a fake hands out the tokens.

#include "FakeIdTokenSource.h"
#include "FirebaseTestSupport.h"
#include "ScriptedFirestore.h"

#include "platform/firebase/FirestoreChannel.h"
#include "platform/firebase/WatchStream.h"

#include <QMap>
#include <QRegularExpression>
#include <QTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kDocument = QStringLiteral("projects/demo-stream/databases/(default)/documents/LARK/a");
constexpr int kTarget = 1;

const QString kOtherDocument = QStringLiteral("projects/demo-stream/databases/(default)/documents/LARK_S/a");
constexpr int kOtherTarget = 2;
/// Recorded for a snapshot that says the document does not exist.
constexpr qint64 kNoDocument = -1;

/// What the stream reports: the "saleData" of every snapshot (the number of the call that
/// served it, kNoDocument for none), and every failed target's message.
struct Recorder final : WatchStreamCallback
{
    QList<qint64> snapshots;
    QStringList failures;

    void onSnapshot(int, const DocumentSnapshot &snapshot) override
    {
        snapshots.append(snapshot.exists ? snapshot.fields.value(QStringLiteral("saleData")).toInteger() : kNoDocument);
    }
    void onTargetFailed(int, const QString &message) override { failures.append(message); }
    void onTargetStatus(int target, const ListenStatus &status) override
    {
        states.append(status.state);
        statesOf[target].append(status.state);
    }

    /// Every target's, in order, and each target's own.
    QList<ListenState> states;
    QMap<int, QList<ListenState>> statesOf;
};

/// A stream on the scripted service, with its token source and what it reported.
struct Peers
{
    ScriptedFirestore service;
    FakeIdTokenSource tokens;
    FirestoreChannel channel{QStringLiteral("demo-stream"), QString::fromStdString(service.address())};
    Recorder recorder;
    WatchStream stream{channel, tokens, recorder};
};

/// The pauses before reconnection the stream logged, in ms.
QList<int> loggedPauses(const LogRecorder &log)
{
    static const QRegularExpression pause(QStringLiteral("Reconnecting the Listen stream in (\\d+) ms"));
    QList<int> pauses;
    for (const QString &line : log.lines()) {
        if (const auto match = pause.match(line); match.hasMatch())
            pauses.append(match.captured(1).toInt());
    }
    return pauses;
}

} // namespace

class tst_WatchStream : public QObject
{
    Q_OBJECT

private slots:
    void refusedTokensAreRefreshed_data();
    void refusedTokensAreRefreshed();
    void closedCallIsFollowedBy_data();
    void closedCallIsFollowedBy();
    void noCallWithoutAToken();
    void slowTokenForAnUnwatchedDocumentIsDropped();
    void signedOutAsksForNoToken();
    void quietStreamIsCheckedAndKept();
    void streamThatStopsAnsweringIsReopened_data();
    void streamThatStopsAnsweringIsReopened();
    void targetNeverConfirmedOnABusyCallIsReopened();
    void targetWatchedOnAQuietStreamHasItsOwnDeadline();
    void healthCheckGoesOverTheCallsOwnConnection();
    void freshStreamReportsAGoneDocument();
    void resetTargetIsNoLongerLive();
};

void tst_WatchStream::refusedTokensAreRefreshed_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<QList<bool>>("forcedRefreshes");
    QTest::addColumn<int>("pauses");

    // The first refusal is answered at once; one that follows a refusal with nothing from the
    // server in between waits out the back-off, which grows.
    QTest::newRow("first token expired") << 1 << QList<bool>{false, true} << 0;
    QTest::newRow("UNAUTHENTICATED twice in a row") << 2 << QList<bool>{false, true, true} << 1;
    QTest::newRow("three times in a row") << 3 << QList<bool>{false, true, true, true} << 2;
}

void tst_WatchStream::refusedTokensAreRefreshed()
{
    QFETCH(int, refused);
    QFETCH(QList<bool>, forcedRefreshes);
    QFETCH(int, pauses);

    LogRecorder log;
    Peers peers;
    peers.service.acceptsAuthorization = [refused](const std::string &authorization) {
        // token-1 ... token-<refused> have expired.
        const auto number = std::stoi(authorization.substr(std::string("Bearer token-").size()));
        return number > refused;
    };
    peers.stream.watch(kTarget, kDocument);

    const int served = refused + 1;
    QTRY_COMPARE_WITH_TIMEOUT(peers.recorder.snapshots, QList<qint64>{served}, 10000);
    QCOMPARE(peers.stream.state(), WatchStream::State::Open);
    QVERIFY(peers.recorder.failures.isEmpty());
    QCOMPARE(peers.tokens.requests, forcedRefreshes);
    QCOMPARE(peers.service.listenCalls.load(), served);
    QCOMPARE(peers.service.listenMetadata().back().authorization,
             "Bearer " + peers.tokens.currentToken().toStdString());
    QCOMPARE(loggedPauses(log).size(), pauses);
}

void tst_WatchStream::closedCallIsFollowedBy_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<WatchStream::State>("state");
    QTest::addColumn<int>("shortestPause");
    QTest::addColumn<int>("longestPause");
    QTest::addColumn<bool>("reconnected");
    QTest::addColumn<QStringList>("failures");

    // A first failure after a healthy start reconnects at once.
    QTest::newRow("UNAVAILABLE: at once")
        << int(grpc::StatusCode::UNAVAILABLE) << WatchStream::State::Open << 0 << 0 << true << QStringList();
    // The server asked for a pause: the longest, give or take the jitter, and no probe cuts it.
    QTest::newRow("RESOURCE_EXHAUSTED: the longest pause")
        << int(grpc::StatusCode::RESOURCE_EXHAUSTED) << WatchStream::State::Backoff << 30000 << 90000 << false
        << QStringList();
    QTest::newRow("INVALID_ARGUMENT: the target fails, no retry")
        << int(grpc::StatusCode::INVALID_ARGUMENT) << WatchStream::State::Idle << -1 << -1 << false
        << QStringList{"INVALID_ARGUMENT: closed by the script"};
}

void tst_WatchStream::closedCallIsFollowedBy()
{
    QFETCH(int, code);
    QFETCH(WatchStream::State, state);
    QFETCH(int, shortestPause);
    QFETCH(int, longestPause);
    QFETCH(bool, reconnected);
    QFETCH(QStringList, failures);

    LogRecorder log;
    Peers peers;
    peers.service.listenStatus = [code](int call) {
        return call == 1 ? grpc::Status(grpc::StatusCode(code), "closed by the script") : grpc::Status::OK;
    };
    peers.stream.watch(kTarget, kDocument);

    QTRY_COMPARE(peers.stream.state(), state);
    if (reconnected)
        QTRY_COMPARE(peers.recorder.snapshots, QList<qint64>{2});
    else
        QTest::qWait(1000); // longer than any pause but the longest
    QCOMPARE(peers.service.listenCalls.load(), reconnected ? 2 : 1);
    QCOMPARE(peers.stream.state(), state);
    QCOMPARE(peers.recorder.failures, failures);
    // None of these is the server refusing the token.
    QVERIFY(!peers.tokens.requests.contains(true));

    const QList<int> pauses = loggedPauses(log);
    if (shortestPause < 0) {
        QVERIFY2(pauses.isEmpty(), "a permanent error is retried");
    } else {
        QCOMPARE(pauses.size(), 1);
        QVERIFY2(pauses.front() >= shortestPause && pauses.front() <= longestPause,
                 qPrintable(QStringLiteral("pause of %1 ms").arg(pauses.front())));
    }
}

void tst_WatchStream::noCallWithoutAToken()
{
    Peers peers;
    peers.tokens.failure = QStringLiteral("network down");
    peers.stream.watch(kTarget, kDocument);

    // The source is asked again after each pause; meanwhile no call goes out without a token.
    QTRY_VERIFY(peers.tokens.requests.size() >= 2);
    QVERIFY(peers.stream.state() == WatchStream::State::Backoff
            || peers.stream.state() == WatchStream::State::Connecting);
    QVERIFY(!peers.stream.hasCall());
    QCOMPARE(peers.service.listenCalls.load(), 0);

    peers.tokens.failure.clear();
    QTRY_COMPARE_WITH_TIMEOUT(peers.recorder.snapshots, QList<qint64>{1}, 10000);
    QCOMPARE(peers.service.listenMetadata().front().authorization, std::string("Bearer token-1"));
    QVERIFY(peers.recorder.failures.isEmpty());
    // A source that could not answer is not a token the server refused: nothing is forced.
    QVERIFY(!peers.tokens.requests.contains(true));
}

void tst_WatchStream::slowTokenForAnUnwatchedDocumentIsDropped()
{
    Peers peers;
    peers.tokens.delay = std::chrono::milliseconds(200);
    peers.stream.watch(kTarget, kDocument);
    QCOMPARE(peers.stream.state(), WatchStream::State::Connecting);
    peers.stream.unwatch(kTarget);
    QCOMPARE(peers.stream.state(), WatchStream::State::Idle);

    QTest::qWait(500); // the token arrives meanwhile
    QCOMPARE(peers.stream.state(), WatchStream::State::Idle);
    QVERIFY(!peers.stream.hasCall());
    QCOMPARE(peers.service.listenCalls.load(), 0);

    // Watching again asks for a token of its own and opens the call with it.
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.snapshots, QList<qint64>{1});
    QCOMPARE(peers.tokens.requests.size(), 2);
    QCOMPARE(peers.service.listenCalls.load(), 1);
}

void tst_WatchStream::signedOutAsksForNoToken()
{
    Peers peers;
    peers.tokens.signedIn = false;
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.snapshots, QList<qint64>{1});
    QVERIFY(peers.tokens.requests.isEmpty());
    QCOMPARE(peers.service.listenMetadata().front().authorization, std::string());
}

void tst_WatchStream::quietStreamIsCheckedAndKept()
{
    Peers peers;
    peers.stream.setHealthTimings(std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.states, QList<ListenState>{ListenState::Live});
    const QDateTime firstConfirmed = peers.stream.status(kTarget).confirmedAt;
    QTRY_VERIFY(peers.service.getCalls.load() >= 3);
    // The server answers every check: the same call goes on, still live, confirmed anew.
    QCOMPARE(peers.service.listenCalls.load(), 1);
    QCOMPARE(peers.stream.state(), WatchStream::State::Open);
    QCOMPARE(peers.recorder.states, QList<ListenState>{ListenState::Live});
    QVERIFY(peers.stream.status(kTarget).confirmedAt > firstConfirmed);
}

void tst_WatchStream::streamThatStopsAnsweringIsReopened_data()
{
    QTest::addColumn<bool>("callStuck");
    QTest::addColumn<QList<qint64>>("snapshots");
    QTest::addColumn<QList<ListenState>>("states");

    // The server takes the call and never confirms the document (a server that is starting up
    // can do this).
    QTest::newRow("never confirmed") << true << QList<qint64>{2}
                                     << QList<ListenState>{ListenState::Reconnecting, ListenState::Live};
    // The call was live, then the server stops answering anything (a suspended process, a dead
    // network): the check times out.
    QTest::newRow("check unanswered") << false << QList<qint64>{1, 2}
                                      << QList<ListenState>{ListenState::Live, ListenState::Reconnecting,
                                                            ListenState::Live};
}

void tst_WatchStream::streamThatStopsAnsweringIsReopened()
{
    QFETCH(bool, callStuck);
    QFETCH(QList<qint64>, snapshots);
    QFETCH(QList<ListenState>, states);

    Peers peers;
    peers.service.listenUnanswered = [callStuck](int call) { return callStuck && call == 1; };
    peers.service.getHeld = [](int call) { return call == 1; };
    peers.stream.setHealthTimings(std::chrono::milliseconds(200), std::chrono::milliseconds(300));
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.snapshots, snapshots);
    QTRY_COMPARE(peers.recorder.states, states);
    QCOMPARE(peers.service.listenCalls.load(), 2);
    QTRY_COMPARE(peers.service.cancelledCalls.load(), callStuck ? 1 : 2); // the call given up, and the check
}

void tst_WatchStream::targetNeverConfirmedOnABusyCallIsReopened()
{
    Peers peers;
    // The first call never makes the second document current, while the stream keeps talking
    // more often than the quiet interval.
    peers.service.answer = [](int call, int target) {
        return call == 1 && target == kOtherTarget ? ScriptedFirestore::Answer::Unconfirmed
                                                   : ScriptedFirestore::Answer::Served;
    };
    peers.service.chatter = std::chrono::milliseconds(50);
    peers.stream.setHealthTimings(std::chrono::milliseconds(400), std::chrono::milliseconds(1000));
    peers.stream.watch(kTarget, kDocument);
    peers.stream.watch(kOtherTarget, kOtherDocument);

    QTRY_COMPARE(peers.recorder.statesOf.value(kOtherTarget),
                 (QList<ListenState>{ListenState::Reconnecting, ListenState::Live}));
    QCOMPARE(peers.service.listenCalls.load(), 2);
    QCOMPARE(peers.recorder.statesOf.value(kTarget),
             (QList<ListenState>{ListenState::Live, ListenState::Reconnecting, ListenState::Live}));
}

void tst_WatchStream::targetWatchedOnAQuietStreamHasItsOwnDeadline()
{
    Peers peers;
    // The server takes a while over the second document, longer than the quiet interval has
    // left when it is watched, though well within the interval from its own watch.
    peers.service.answerDelay
        = [](int, int target) { return std::chrono::milliseconds(target == kOtherTarget ? 600 : 0); };
    peers.stream.setHealthTimings(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.states, QList<ListenState>{ListenState::Live});
    QTest::qWait(700); // the stream is quiet for most of its interval
    peers.stream.watch(kOtherTarget, kOtherDocument);

    QTRY_COMPARE(peers.recorder.statesOf.value(kOtherTarget), QList<ListenState>{ListenState::Live});
    // One call throughout: nothing was given up, nothing reloaded.
    QCOMPARE(peers.service.listenCalls.load(), 1);
    QCOMPARE(peers.recorder.statesOf.value(kTarget), QList<ListenState>{ListenState::Live});
    QCOMPARE(peers.recorder.snapshots, (QList<qint64>{1, 1}));
}

void tst_WatchStream::healthCheckGoesOverTheCallsOwnConnection()
{
    Peers peers;
    peers.stream.setHealthTimings(std::chrono::milliseconds(300), std::chrono::milliseconds(1000));
    peers.stream.watch(kTarget, kDocument);
    QTRY_COMPARE(peers.recorder.states, QList<ListenState>{ListenState::Live});
    // A single call failed meanwhile and put a fresh channel in place; the Listen call goes on
    // over the old connection.
    peers.channel.renew();
    QVERIFY(peers.channel.channel());

    QTRY_VERIFY(peers.service.getCalls.load() >= 1);
    const std::string listenPeer = peers.service.listenMetadata().front().peer;
    const std::string checkPeer = peers.service.getMetadata().front().peer;
    QVERIFY2(checkPeer == listenPeer,
             qPrintable(QStringLiteral("Listen from %1, check from %2")
                            .arg(QString::fromStdString(listenPeer), QString::fromStdString(checkPeer))));
    QCOMPARE(peers.service.listenCalls.load(), 1);
}

void tst_WatchStream::freshStreamReportsAGoneDocument()
{
    Peers peers;
    // The server goes away after serving the document, and comes back without it.
    peers.service.answer = [](int call, int) {
        return call == 1 ? ScriptedFirestore::Answer::ServedThenUnavailable : ScriptedFirestore::Answer::Missing;
    };
    peers.stream.watch(kTarget, kDocument);

    QTRY_COMPARE(peers.recorder.snapshots, (QList<qint64>{1, kNoDocument}));
    QCOMPARE(peers.recorder.states,
             (QList<ListenState>{ListenState::Live, ListenState::Reconnecting, ListenState::Live}));
    QCOMPARE(peers.service.listenCalls.load(), 2);
}

void tst_WatchStream::resetTargetIsNoLongerLive()
{
    Peers peers;
    peers.service.answer = [](int call, int) {
        return call == 1 ? ScriptedFirestore::Answer::ServedThenReset : ScriptedFirestore::Answer::Served;
    };
    peers.stream.setHealthTimings(std::chrono::milliseconds(1500), std::chrono::milliseconds(1000));
    peers.stream.watch(kTarget, kDocument);

    // Unconfirmed at once, on the same call, though nothing else is wrong with it.
    QTRY_COMPARE_WITH_TIMEOUT(peers.recorder.states, (QList<ListenState>{ListenState::Live, ListenState::Reconnecting}),
                              1000);
    QCOMPARE(peers.service.listenCalls.load(), 1);
    QCOMPARE(peers.stream.status(kTarget).state, ListenState::Reconnecting);
    // The server never sends the target's state again: its deadline gives the call up.
    QTRY_COMPARE(peers.recorder.states,
                 (QList<ListenState>{ListenState::Live, ListenState::Reconnecting, ListenState::Live}));
    QCOMPARE(peers.service.listenCalls.load(), 2);
    QCOMPARE(peers.recorder.snapshots, (QList<qint64>{1, 2}));
}

QTEST_GUILESS_MAIN(tst_WatchStream)
#include "tst_watchstream.moc"
