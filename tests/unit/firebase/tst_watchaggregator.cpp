// How Listen messages become the snapshots subscribers see, in the orders the service sends them.

#include "platform/firebase/WatchAggregator.h"

#include <QTest>

using namespace larkboard;

namespace {

using Kind = TargetChangeEvent::Kind;

const QString kFirst = QStringLiteral("projects/p/databases/(default)/documents/LARK/first");
const QString kSecond = QStringLiteral("projects/p/databases/(default)/documents/LARK/second");

WatchEvent change(Kind kind, QList<int> targets = {}, QByteArray resumeToken = {})
{
    return TargetChangeEvent{kind, std::move(targets), 0, QString(), std::move(resumeToken)};
}

/// The consistent-snapshot marker: NO_CHANGE naming no target.
WatchEvent consistent()
{
    return change(Kind::NoChange);
}

WatchEvent document(int target, const QString &name, qint64 sale, qint64 updateSeconds)
{
    DocumentSnapshot snapshot{true, name, {{QStringLiteral("saleData"), Value::fromInteger(sale)}}, {updateSeconds, 0}};
    return DocumentChangedEvent{snapshot, {target}, {}};
}

WatchEvent gone(int target, const QString &name)
{
    return DocumentGoneEvent{name, {target}};
}

/// "t<target>:<saleData>" for each snapshot released; for no document "t<target>:absent" when the
/// target's whole state held none, "t<target>:none" when it went while watched.
QStringList released(WatchAggregator &aggregator, const QList<WatchEvent> &events)
{
    QStringList snapshots;
    for (const WatchEvent &event : events) {
        for (const auto &snapshot : aggregator.apply(event).snapshots) {
            snapshots.append(QStringLiteral("t%1:%2")
                                 .arg(snapshot.targetId)
                                 .arg(snapshot.document.exists
                                          ? QString::number(snapshot.document.fields.value("saleData").toInteger())
                                          : snapshot.document.absentFromWholeState ? QStringLiteral("absent")
                                                                                   : QStringLiteral("none")));
        }
    }
    return snapshots;
}

} // namespace

class tst_WatchAggregator : public QObject
{
    Q_OBJECT

private slots:
    void initialStateIsReleasedOnceConsistentAndCurrent();
    void sameDocumentStateIsNeverReleasedTwice();
    void reconnectionReleasesOnlyWhatChanged();
    void resetDropsWhatWasHeld();
    void newStreamReleasesWhatItFinds_data();
    void newStreamReleasesWhatItFinds();
    void goneDocumentsAreReleasedAsNoDocument();
    void removedTargetFailsAndIsForgotten();
    void resumeTokensAreKeptPerTarget();
};

void tst_WatchAggregator::initialStateIsReleasedOnceConsistentAndCurrent()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    aggregator.addTarget(2, kSecond);
    // Target 2 is not current yet at the first marker: only target 1 is released then.
    QCOMPARE(released(aggregator,
                      {change(Kind::Add, {1, 2}), document(1, kFirst, 10, 100), document(2, kSecond, 20, 100),
                       change(Kind::Current, {1})}),
             QStringList());
    QCOMPARE(released(aggregator, {consistent()}), QStringList{"t1:10"});
    QCOMPARE(released(aggregator, {change(Kind::Current, {2}), consistent()}), QStringList{"t2:20"});

    // A change is held until the next marker; the latest content wins.
    QCOMPARE(released(aggregator, {document(1, kFirst, 11, 101), document(1, kFirst, 12, 102)}), QStringList());
    QCOMPARE(released(aggregator, {consistent()}), QStringList{"t1:12"});
}

void tst_WatchAggregator::sameDocumentStateIsNeverReleasedTwice()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    released(aggregator, {document(1, kFirst, 10, 100), change(Kind::Current, {}), consistent()});
    // A write that changed nothing comes with the same update time.
    QCOMPARE(released(aggregator, {document(1, kFirst, 10, 100), consistent()}), QStringList());
    QCOMPARE(released(aggregator, {consistent()}), QStringList());
    QCOMPARE(released(aggregator, {document(1, kFirst, 10, 101), consistent()}), QStringList{"t1:10"});
}

void tst_WatchAggregator::reconnectionReleasesOnlyWhatChanged()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    aggregator.addTarget(2, kSecond);
    released(
        aggregator,
        {document(1, kFirst, 10, 100), document(2, kSecond, 20, 100), change(Kind::Current, {1, 2}), consistent()});

    // The new stream sends the whole state again: target 1 unchanged, target 2 written meanwhile.
    aggregator.restartStream();
    QCOMPARE(released(aggregator,
                      {change(Kind::Add, {1, 2}), document(1, kFirst, 10, 100), document(2, kSecond, 21, 105),
                       consistent()}),
             QStringList()); // not current yet on the new stream
    QCOMPARE(released(aggregator, {change(Kind::Current, {1, 2}), consistent()}), QStringList{"t2:21"});

    // A restarted server that lost the document sends its deletion.
    aggregator.restartStream();
    QCOMPARE(released(aggregator, {gone(1, kFirst), change(Kind::Current, {1, 2}), consistent()}),
             QStringList{"t1:none"});
}

void tst_WatchAggregator::resetDropsWhatWasHeld()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    released(aggregator, {document(1, kFirst, 10, 100), change(Kind::Current, {1}), consistent()});

    // After RESET nothing is known until the server sends the target's state again, and the
    // target is no longer current.
    QCOMPARE(released(aggregator, {document(1, kFirst, 11, 101)}), QStringList());
    const auto reset = aggregator.apply(change(Kind::Reset, {1}));
    QCOMPARE(reset.unconfirmed, QList<int>{1});
    QCOMPARE(released(aggregator, {consistent()}), QStringList());
    QVERIFY(!aggregator.allCurrent());
    QCOMPARE(released(aggregator, {document(1, kFirst, 12, 102), change(Kind::Current, {1}), consistent()}),
             QStringList{"t1:12"});
    // The whole state sent after a RESET without the document says it is gone.
    QCOMPARE(released(aggregator, {change(Kind::Reset, {1})}), QStringList());
    QCOMPARE(released(aggregator, {change(Kind::Current, {1}), consistent()}), QStringList{"t1:absent"});
    // A RESET of a target not yet current has no confirmation to take back.
    QCOMPARE(aggregator.apply(change(Kind::Reset, {1})).unconfirmed, QList<int>{1});
    QVERIFY(aggregator.apply(change(Kind::Reset, {1})).unconfirmed.isEmpty());
}

void tst_WatchAggregator::newStreamReleasesWhatItFinds_data()
{
    QTest::addColumn<bool>("fullState");
    QTest::addColumn<QList<WatchEvent>>("events");
    QTest::addColumn<QStringList>("snapshots");

    // A resumed stream sends only what changed since the token: silence means unchanged.
    QTest::newRow("resumed, nothing sent") << false << QList<WatchEvent>{} << QStringList();
    QTest::newRow("resumed, changed") << false << QList<WatchEvent>{document(1, kFirst, 11, 101)}
                                      << QStringList{"t1:11"};
    // A stream asked without a token sends the whole state: silence means no document.
    QTest::newRow("whole state, nothing sent") << true << QList<WatchEvent>{} << QStringList{"t1:absent"};
    // The emulator says so of a document that does not exist: the same as saying nothing.
    QTest::newRow("whole state, said gone") << true << QList<WatchEvent>{gone(1, kFirst)} << QStringList{"t1:absent"};
    // Since the token, the document went: a deletion, as one seen live.
    QTest::newRow("resumed, said gone") << false << QList<WatchEvent>{gone(1, kFirst)} << QStringList{"t1:none"};
    QTest::newRow("whole state, unchanged") << true << QList<WatchEvent>{document(1, kFirst, 10, 100)} << QStringList();
    QTest::newRow("whole state, changed")
        << true << QList<WatchEvent>{document(1, kFirst, 11, 101)} << QStringList{"t1:11"};
}

void tst_WatchAggregator::newStreamReleasesWhatItFinds()
{
    QFETCH(bool, fullState);
    QFETCH(QList<WatchEvent>, events);
    QFETCH(QStringList, snapshots);

    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    released(aggregator, {document(1, kFirst, 10, 100), change(Kind::Current, {1}), consistent()});

    aggregator.restartStream();
    if (fullState)
        aggregator.expectFullState(1);
    events.prepend(change(Kind::Add, {1}));
    events.append({change(Kind::Current, {1}), consistent()});
    QCOMPARE(released(aggregator, events), snapshots);
}

void tst_WatchAggregator::goneDocumentsAreReleasedAsNoDocument()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    QCOMPARE(released(aggregator, {gone(1, kFirst), change(Kind::Current, {1}), consistent()}), QStringList{"t1:none"});
    QCOMPARE(released(aggregator, {gone(1, kFirst), consistent()}), QStringList());
    QCOMPARE(released(aggregator, {document(1, kFirst, 10, 100), consistent()}), QStringList{"t1:10"});

    // The ways a document leaves a target: deleted, no longer matching, filtered out.
    DocumentSnapshot moved{true, kFirst, {}, {101, 0}};
    QCOMPARE(released(aggregator, {DocumentChangedEvent{moved, {}, {1}}, consistent()}), QStringList{"t1:none"});
    QCOMPARE(released(aggregator, {document(1, kFirst, 11, 102), consistent()}), QStringList{"t1:11"});
    QCOMPARE(released(aggregator, {ExistenceFilterEvent{1, 1}, consistent()}), QStringList());
    QCOMPARE(released(aggregator, {ExistenceFilterEvent{1, 0}, consistent()}), QStringList{"t1:none"});
}

void tst_WatchAggregator::removedTargetFailsAndIsForgotten()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    aggregator.addTarget(2, kSecond);
    // A removal may name a target twice; it still fails once.
    const auto outcome = aggregator.apply(TargetChangeEvent{Kind::Remove, {1, 1}, 7, QStringLiteral("denied"), {}});
    QCOMPARE(outcome.failures.size(), 1);
    QCOMPARE(outcome.failures.first().targetId, 1);
    QCOMPARE(outcome.failures.first().code, 7);
    QCOMPARE(outcome.failures.first().message, QStringLiteral("denied"));

    QCOMPARE(released(aggregator,
                      {document(1, kFirst, 10, 100), document(2, kSecond, 20, 100), change(Kind::Current, {}),
                       consistent()}),
             QStringList{"t2:20"});
    // Our own removal is answered by REMOVE too; it names a target already forgotten.
    aggregator.removeTarget(2);
    QVERIFY(aggregator.apply(change(Kind::Remove, {2})).failures.isEmpty());
}

void tst_WatchAggregator::resumeTokensAreKeptPerTarget()
{
    WatchAggregator aggregator;
    aggregator.addTarget(1, kFirst);
    aggregator.addTarget(2, kSecond);
    released(aggregator, {change(Kind::Current, {1}, "one")});
    QCOMPARE(aggregator.resumeToken(1), QByteArray("one"));
    QVERIFY(aggregator.resumeToken(2).isEmpty());
    released(aggregator, {change(Kind::NoChange, {}, "all")});
    QCOMPARE(aggregator.resumeToken(1), QByteArray("all"));
    QCOMPARE(aggregator.resumeToken(2), QByteArray("all"));
    released(aggregator, {change(Kind::NoChange, {2})});
    QCOMPARE(aggregator.resumeToken(2), QByteArray("all"));
}

QTEST_APPLESS_MAIN(tst_WatchAggregator)
#include "tst_watchaggregator.moc"
