/*
 * Drives a TargetListWriter against an in-memory store that queues each call and runs its callback
 * only when a test asks, so update, refusal and reread can be stepped through one at a time.
 * Fixture::write() starts a write with the list and update time the caller had seen. Answering it
 * with PreconditionFailed makes the writer call get(); the answer to that read goes through the
 * rebuild step, and the rebuilt list is sent as the next update. A test has to answer calls in the
 * order they were made, because both answer helpers take the front of their queue.
 */
#include "controllers/TargetListWriter.h"
#include "platform/firebase/DocumentStore.h"

#include <QTest>

#include <deque>
#include <memory>

using namespace larkboard;

namespace {

/// A document store that records every call and answers only when the test tells it to.
class CuedStore final : public DocumentStore
{
public:
    // One updateField() call as received, with its callback kept so that the test can finish the
    // call later.
    struct Update
    {
        QString collection;
        QString documentId;
        QString field;
        Value value;
        std::optional<Timestamp> expectedUpdateTime;
        WriteDone done;
    };
    struct Get
    {
        QString collection;
        QString documentId;
        GetDone done;
    };

    void updateField(const QString &collection, const QString &documentId, const QString &field, const Value &value,
                     std::optional<Timestamp> expectedUpdateTime, WriteDone done) override
    {
        // The callback is stored and not run, so the writer gets control back before it knows any
        // outcome, as with a real asynchronous store.
        updates.push_back({collection, documentId, field, value, expectedUpdateTime, std::move(done)});
        // Counts calls ever made, while the queue shrinks with each answer; a test needs both to
        // tell "never called" from "called and answered".
        ++updateCount;
    }

    void get(const QString &collection, const QString &documentId, GetDone done) override
    {
        gets.push_back({collection, documentId, std::move(done)});
        ++getCount;
    }

    /// Answers the oldest unanswered update.
    void answerUpdate(WriteOutcome outcome, const QString &message = {})
    {
        // QVERIFY returns from this helper alone, so on an empty queue the failure is recorded and
        // the calling test carries on.
        QVERIFY(!updates.empty());
        const WriteDone done = std::move(updates.front().done);
        updates.pop_front();
        done(outcome, message);
    }

    /// Answers the oldest unanswered read.
    void answerGet(std::variant<DocumentSnapshot, QString> answer)
    {
        QVERIFY(!gets.empty());
        // The callback is taken out and its entry popped before it runs, because it may call
        // straight back into the store: a good read leads to updateField() within this same call.
        const GetDone done = std::move(gets.front().done);
        gets.pop_front();
        done(std::move(answer));
    }

    std::deque<Update> updates;
    std::deque<Get> gets;
    int updateCount = 0;
    int getCount = 0;
};

// A target entry reduced to its week, which is enough for contains() and QCOMPARE to tell entries
// apart by value.
Value entry(qint64 week)
{
    return Value::fromMap({{QStringLiteral("week"), Value::fromInteger(week)}});
}

// A snapshot of an existing document; a test that needs a deleted one clears `exists` afterwards.
DocumentSnapshot stored(ValueMap fields, Timestamp updateTime)
{
    return DocumentSnapshot{true, QStringLiteral("projects/p/databases/(default)/documents/LARK/doc"),
                            std::move(fields), updateTime};
}

// Adds an unrelated field beside the targets, so the writer has to pick the list out by its field
// name.
DocumentSnapshot storedTargets(ValueList list, Timestamp updateTime)
{
    return stored({{QStringLiteral("saleData"), Value::fromInteger(1)},
                   {QStringLiteral("targetManager"), Value::fromArray(std::move(list))}},
                  updateTime);
}

// Seen goes with the first write and Fresh with the rereads. They differ so that a check can tell
// which of the two a retry used as its precondition.
const Timestamp Seen{1'700'000'000, 5};
const Timestamp Fresh{1'700'000'100, 0};

} // namespace

// Needed for QTest::addColumn and QFETCH, which pass column values through Qt's metatype system.
Q_DECLARE_METATYPE(ValueMap)

/// The target-list writer's precondition-and-retry loop, against a store that answers on cue.
class TestTargetListWriter : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        CuedStore store;
        // Declared after the store it refers to: members are destroyed in reverse order, so the
        // store outlives the writer.
        TargetListWriter writer{store};
        QStringList problems;
        /// The lists the rebuild step was given, in order.
        QList<ValueList> rebuiltFrom;

        /// Appends week 50 unless the list has it, as adding this week's target does.
        void write(const ValueList &list)
        {
            writer.write(
                QStringLiteral("LARK"), QStringLiteral("doc"), list, Seen,
                [this](const ValueList &current) -> std::optional<ValueList> {
                    // Only lists from a reread arrive here. The first write sends the caller's
                    // list as it is, without a rebuild.
                    rebuiltFrom.append(current);
                    // Returning nullopt means there is nothing left to write; the writer then ends
                    // without an update and without a problem.
                    if (current.contains(entry(50)))
                        return std::nullopt;
                    ValueList next = current;
                    next.append(entry(50));
                    return next;
                },
                [this](const QString &problem) { problems.append(problem); });
        }
    };

private slots:
    void writesWithTheSeenUpdateTimeAsPrecondition()
    {
        Fixture fixture;
        fixture.write({entry(49), entry(50)});

        QCOMPARE(fixture.store.updates.size(), size_t(1));
        // Refers into the queue, so these checks have to come before answerUpdate() pops the
        // entry.
        const CuedStore::Update &update = fixture.store.updates.front();
        QCOMPARE(update.collection, QStringLiteral("LARK"));
        QCOMPARE(update.documentId, QStringLiteral("doc"));
        QCOMPARE(update.field, QStringLiteral("targetManager"));
        QCOMPARE(update.value, Value::fromArray({entry(49), entry(50)}));
        QCOMPARE(update.expectedUpdateTime, std::optional<Timestamp>(Seen));

        fixture.store.answerUpdate(WriteOutcome::Ok);
        QCOMPARE(fixture.store.getCount, 0);
        QCOMPARE(fixture.problems, QStringList{});
    }

    // The first update carries weeks 48 and 50 under Seen and is refused. The reread finds 48 and
    // 49, the rebuild appends 50, and 48, 49, 50 goes out under Fresh. Sending the first list
    // again would have lost week 49.
    void aChangedDocumentIsReadAgainAndTheIntentReapplied()
    {
        Fixture fixture;
        fixture.write({entry(48), entry(50)});
        fixture.store.answerUpdate(WriteOutcome::PreconditionFailed, QStringLiteral("FAILED_PRECONDITION"));

        // Someone else added week 49 meanwhile: it is kept, and ours goes after it.
        QCOMPARE(fixture.store.gets.size(), size_t(1));
        QCOMPARE(fixture.store.gets.front().collection, QStringLiteral("LARK"));
        QCOMPARE(fixture.store.gets.front().documentId, QStringLiteral("doc"));
        fixture.store.answerGet(storedTargets({entry(48), entry(49)}, Fresh));
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(fixture.rebuiltFrom, (QList<ValueList>{{entry(48), entry(49)}}));
        QCOMPARE(fixture.store.updates.size(), size_t(1));
        QCOMPARE(fixture.store.updates.front().value, Value::fromArray({entry(48), entry(49), entry(50)}));
        QCOMPARE(fixture.store.updates.front().expectedUpdateTime, std::optional<Timestamp>(Fresh));

        fixture.store.answerUpdate(WriteOutcome::Ok);
        QCOMPARE(fixture.store.updateCount, 2);
        QCOMPARE(fixture.problems, QStringList{});
    }

    void givesUpOnADocumentThatKeepsChanging()
    {
        Fixture fixture;
        fixture.write({entry(50)});
        for (int attempt = 1; attempt <= TargetListWriter::MaxAttempts; ++attempt) {
            // The update for this round is already queued: write() sent the first, and each later
            // one was sent from within answerGet().
            QCOMPARE(fixture.store.updateCount, attempt);
            fixture.store.answerUpdate(WriteOutcome::PreconditionFailed, QStringLiteral("FAILED_PRECONDITION"));
            // The reread list holds the attempt number as its week. That must not be 50, or the
            // rebuild would find nothing to add and the loop would end early. The last refusal
            // gets no read, hence one read fewer than updates.
            if (attempt < TargetListWriter::MaxAttempts)
                fixture.store.answerGet(storedTargets({entry(static_cast<qint64>(attempt))}, Fresh));
        }
        QCOMPARE(fixture.store.updateCount, TargetListWriter::MaxAttempts);
        QCOMPARE(fixture.store.getCount, TargetListWriter::MaxAttempts - 1);
        QVERIFY(fixture.store.gets.empty());
        QCOMPARE(fixture.problems, QStringList{QStringLiteral("target write given up: the document kept changing")});
    }

    // Unlike a failed precondition, any other failure ends the write at once, and the store's
    // message is passed on behind a fixed prefix.
    void failedWriteIsReportedAndNotRetried()
    {
        Fixture fixture;
        fixture.write({entry(50)});
        fixture.store.answerUpdate(WriteOutcome::Failed, QStringLiteral("PERMISSION_DENIED: no"));
        QCOMPARE(fixture.store.getCount, 0);
        QCOMPARE(fixture.store.updateCount, 1);
        QCOMPARE(fixture.problems, QStringList{QStringLiteral("target write failed: PERMISSION_DENIED: no")});
    }

    // What the read after a refused update may bring. "updates" counts the first update too, so 1
    // means the writer stopped after the read and 2 means it tried again; an empty problem means
    // none is reported.
    void rereadAnswers_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<int>("updates");
        QTest::addColumn<QString>("problem");

        const Value ours = Value::fromArray({entry(50)});
        QTest::newRow("read fails") << false << true << ValueMap{} << 1
                                    << QStringLiteral("target write failed: UNAVAILABLE: gone");
        QTest::newRow("document deleted")
            << true << false << ValueMap{} << 1 << QStringLiteral("target write failed: no product document");
        QTest::newRow("targets not a list")
            << true << true << ValueMap{{QStringLiteral("targetManager"), Value::fromInteger(3)}} << 1
            << QStringLiteral("target write failed: the stored targets are not a list");
        // A missing field counts as an empty list and is written, whereas a field of another type,
        // as in the row before, is an error and is left untouched.
        QTest::newRow("no targets yet: built from an empty list") << true << true << ValueMap{} << 2 << QString();
        QTest::newRow("someone wrote the same change: nothing more to write")
            << true << true << ValueMap{{QStringLiteral("targetManager"), ours}} << 1 << QString();
    }

    void rereadAnswers()
    {
        QFETCH(bool, readable);
        QFETCH(bool, exists);
        QFETCH(ValueMap, fields);
        QFETCH(QString, problem);

        Fixture fixture;
        fixture.write({entry(50)});
        fixture.store.answerUpdate(WriteOutcome::PreconditionFailed);
        if (readable) {
            DocumentSnapshot snapshot = stored(fields, Fresh);
            snapshot.exists = exists;
            fixture.store.answerGet(snapshot);
        } else {
            fixture.store.answerGet(QStringLiteral("UNAVAILABLE: gone"));
        }
        // QTEST compares with the column of that name directly, which is why "updates" is not
        // fetched above.
        QTEST(fixture.store.updateCount, "updates");
        QCOMPARE(fixture.problems, problem.isEmpty() ? QStringList{} : QStringList{problem});
        // The first update was popped when answered, so the queue has a front only if a retry was
        // sent.
        if (fixture.store.updateCount == 2)
            QCOMPARE(fixture.store.updates.front().value, Value::fromArray({entry(50)}));
    }

    void answersAfterTheWriterIsGoneAreDropped()
    {
        // Separate pointers instead of a Fixture, because here the writer has to die first, while
        // the store still holds its callback. Running that callback must then reach neither the
        // store nor the two lambdas, both of which set `heard`.
        auto store = std::make_unique<CuedStore>();
        auto writer = std::make_unique<TargetListWriter>(*store);
        bool heard = false;
        writer->write(
            QStringLiteral("LARK"), QStringLiteral("doc"), {entry(50)}, Seen,
            [&heard](const ValueList &current) -> std::optional<ValueList> {
                heard = true;
                return current;
            },
            [&heard](const QString &) { heard = true; });
        writer.reset();
        store->answerUpdate(WriteOutcome::PreconditionFailed);
        QCOMPARE(store->getCount, 0);
        QVERIFY(!heard);
    }
};

QTEST_GUILESS_MAIN(TestTargetListWriter)
#include "tst_targetlistwriter.moc"
