// FirestoreClient against the real Firestore emulator (with the project's security rules) and
// the real Auth emulator.

#include "FirebaseTestSupport.h"

#include "platform/firebase/AuthClient.h"
#include "platform/firebase/FirestoreClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTest>
#include <QThread>

#include <memory>

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("firestore-pass-9");
const QString kProducts = QStringLiteral("LARK");

// Firestore's JSON form carries 64-bit integers as decimal strings, since a JSON number may lose
// digits beyond 2^53. integer(50) gives {"integerValue": "50"}.
QJsonObject integer(qint64 value)
{
    return {{"integerValue", QString::number(value)}};
}

// One list entry in Firestore's JSON form, where a map is a mapValue around a fields object. Only
// week and target vary; the date is fixed, so equal arguments give equal content.
QJsonObject targetEntry(qint64 week, qint64 target)
{
    return {{"mapValue",
             QJsonObject{{"fields",
                          QJsonObject{{"week", integer(week)},
                                      {"createDate", QJsonObject{{"timestampValue", "2026-12-13T08:00:00Z"}}},
                                      {"target", integer(target)},
                                      {"complete", integer(0)}}}}}};
}

// Only the sales figure and the targets vary. Two calls with the same arguments give identical
// content, which the test for unchanged writes relies on.
QJsonObject productFields(qint64 saleData, const QJsonArray &targets = {})
{
    return {{"saleData", integer(saleData)},
            {"todaySale", integer(30)},
            {"yesterdaySale", integer(20)},
            {"targetManager", QJsonObject{{"arrayValue", QJsonObject{{"values", targets}}}}}};
}

/// Everything one subscription received.
struct Recorder
{
    QList<DocumentSnapshot> snapshots;
    QStringList errors;
    // Stays true once a snapshot has arrived outside the application's thread, so one check at the
    // end covers them all.
    bool offThread = false;

    // The handler captures this, so the recorder must not be copied or moved once it has been
    // handed out.
    [[nodiscard]] FirestoreClient::SnapshotHandler handler()
    {
        return [this](const DocumentSnapshot &snapshot) {
            // gRPC works with threads of its own, so this checks that snapshots are passed over to
            // the application's thread before the subscriber sees them.
            offThread = offThread || QThread::currentThread() != qApp->thread();
            snapshots.append(snapshot);
        };
    }
    [[nodiscard]] FirestoreClient::ErrorHandler errorHandler()
    {
        return [this](const QString &message) { errors.append(message); };
    }
    /// saleData of each snapshot; -1 for "no document".
    [[nodiscard]] QList<qint64> sales() const
    {
        // Rebuilt from the snapshots at each call, so a retrying comparison sees the current list.
        // The marker -1 cannot be taken for a real figure, as the tests write positive ones.
        QList<qint64> values;
        for (const DocumentSnapshot &snapshot : snapshots)
            values.append(snapshot.exists ? snapshot.fields.value(QStringLiteral("saleData")).toInteger() : -1);
        return values;
    }
};

struct WriteResult
{
    bool answered = false;
    // Starts as Failed, so an update that was never answered cannot pass for a successful one.
    WriteOutcome outcome = WriteOutcome::Failed;
    QString message;
};

} // namespace

class tst_FirestoreClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listenDeliversCurrentContentThenEachChange();
    void unchangedWritesAreNotDeliveredAgain();
    void missingAndDeletedDocumentsReportNoDocument();
    void subscriptionsShareOneStreamThatClosesWhenUnused();
    void connectionOpenedAheadServesTheFirstListen();
    void maskedUpdateLeavesOtherFieldsUntouched();
    void stalePreconditionIsReported();
    void foreignFieldsSurviveTheRoundTrip();
    void rulesDecideWhoMayWrite_data();
    void rulesDecideWhoMayWrite();
    void refusedReadEndsTheSubscription();
    void getReadsOneDocument();
    void noSecretInAnyLogLine();

private:
    struct Session
    {
        std::unique_ptr<AuthClient> auth;
        // Declared after auth, on which it is built, so that it is destroyed first.
        std::unique_ptr<FirestoreClient> firestore;
    };
    /// A signed-in client for a new account whose address starts with `prefix` ("chief" makes
    /// an administrator); an empty prefix leaves it signed out.
    Session session(const QString &prefix);
    WriteResult update(FirestoreClient &client, const QString &documentId, const QString &field, const Value &value,
                       std::optional<Timestamp> expected = std::nullopt);
    // A new document for each use keeps the cases apart, although they all work in one collection.
    [[nodiscard]] static QString newDocumentId() { return QStringLiteral("doc%1").arg(uniqueSuffix()); }

    EmulatorEnvironment m_environment;
    std::unique_ptr<EmulatorAdmin> m_admin;
    std::unique_ptr<LogRecorder> m_log;
    // One manager serves all sessions. They are local to the tests and so end before it does.
    QNetworkAccessManager m_network;
    QStringList m_secrets{kPassword};
};

void tst_FirestoreClient::initTestCase()
{
    m_environment = EmulatorEnvironment::fromEnvironment();
    // Both emulators are needed here: one issues the tokens, the other checks them against the
    // rules.
    QVERIFY2(!m_environment.authHost.isEmpty() && !m_environment.firestoreHost.isEmpty(), "emulator variables not set");
    m_admin = std::make_unique<EmulatorAdmin>(m_environment);
    QLoggingCategory::setFilterRules(QStringLiteral("larkboard.*.debug=true"));
    m_log = std::make_unique<LogRecorder>();
}

void tst_FirestoreClient::cleanupTestCase()
{
    m_log.reset();
}

tst_FirestoreClient::Session tst_FirestoreClient::session(const QString &prefix)
{
    Session session;
    session.auth = std::make_unique<AuthClient>(m_network);
    session.auth->initialize(QStringLiteral("test-api-key"), m_environment.authHost);
    // With an empty prefix the client is left without a user, and its Firestore calls go out
    // unauthenticated.
    if (!prefix.isEmpty()) {
        const QString email = QStringLiteral("%1-%2@larkboard.test").arg(prefix, uniqueSuffix());
        m_admin->createAccount(email, kPassword);
        std::optional<std::optional<AuthError>> signedIn;
        session.auth->signIn(email, kPassword, [&signedIn](std::optional<AuthError> error) { signedIn = error; });
        // QVERIFY cannot be used, because it returns without a value. qFail() records the failure
        // but does not leave the function, so a session is still returned.
        if (!QTest::qWaitFor([&] { return signedIn.has_value(); }, 15000) || signedIn->has_value())
            QTest::qFail("sign-in failed", __FILE__, __LINE__);
        std::optional<std::variant<QString, AuthError>> token;
        // Fetched only to add the token to the secrets that the log is searched for.
        session.auth->idToken(false, [&token](std::variant<QString, AuthError> answer) { token = std::move(answer); });
        if (QTest::qWaitFor([&] { return token.has_value(); }, 15000) && std::holds_alternative<QString>(*token))
            m_secrets.append(std::get<QString>(*token));
    }
    session.firestore
        = std::make_unique<FirestoreClient>(*session.auth, m_environment.projectId, m_environment.firestoreHost);
    return session;
}

// Turns the asynchronous update into a blocking one by running the event loop for up to 15 s.
// Without an expected time the write is unconditional; with one it succeeds only if the document
// has not changed since.
WriteResult tst_FirestoreClient::update(FirestoreClient &client, const QString &documentId, const QString &field,
                                        const Value &value, std::optional<Timestamp> expected)
{
    WriteResult result;
    client.updateField(kProducts, documentId, field, value, expected, [&result](WriteOutcome outcome, QString message) {
        result.answered = true;
        result.outcome = outcome;
        result.message = std::move(message);
    });
    // A timeout marks the test as failed and still returns the result, with its outcome left at
    // Failed.
    if (!QTest::qWaitFor([&] { return result.answered; }, 15000))
        QTest::qFail("no answer to the update", __FILE__, __LINE__);
    return result;
}

void tst_FirestoreClient::listenDeliversCurrentContentThenEachChange()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(1));
    Session user = session(QStringLiteral("sales"));
    Recorder recorder;
    user.firestore->listen(kProducts, id, recorder.handler(), recorder.errorHandler());
    // The content that exists when the subscription starts is delivered first, without any change
    // to set it off. The longer time limit leaves room for connecting.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.sales(), QList<qint64>{1}, 15000);

    // Each change is waited for, so that the emulator cannot fold two into one snapshot.
    for (qint64 sale : {2, 3, 4}) {
        m_admin->writeDocument(kProducts, id, productFields(sale));
        QTRY_COMPARE(recorder.sales().last(), sale);
    }
    // The full list is compared, so a snapshot delivered twice would fail here even though the
    // last figure was right at each step.
    QCOMPARE(recorder.sales(), (QList<qint64>{1, 2, 3, 4}));
    const DocumentSnapshot &last = recorder.snapshots.last();
    QCOMPARE(last.name, user.firestore->documentName(kProducts, id));
    QVERIFY(last.fields.value(QStringLiteral("todaySale")).isInteger());
    QVERIFY(last.fields.value(QStringLiteral("targetManager")).isArray());
    QVERIFY(last.updateTime.seconds > 0);
    // Covers all four snapshots, since the flag is never cleared.
    QVERIFY(!recorder.offThread);
    QVERIFY(recorder.errors.isEmpty());
}

void tst_FirestoreClient::unchangedWritesAreNotDeliveredAgain()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(5));
    Session user = session(QStringLiteral("sales"));
    Recorder recorder;
    user.firestore->listen(kProducts, id, recorder.handler());
    // The subscription has to be running before the writes below, or they would be part of its
    // starting content.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.snapshots.size(), 1, 15000);

    m_admin->writeDocument(kProducts, id, productFields(5)); // same content: same update time
    m_admin->writeDocument(kProducts, id, productFields(6));
    // Waiting for the 6 is what makes the next check meaningful: the repeated write came before it
    // and has had its chance to be delivered.
    QTRY_COMPARE(recorder.sales().last(), qint64(6));
    // A delivery for the repeated write would give 5, 5, 6.
    QCOMPARE(recorder.sales(), (QList<qint64>{5, 6}));
}

void tst_FirestoreClient::missingAndDeletedDocumentsReportNoDocument()
{
    const QString id = newDocumentId();
    Session user = session(QStringLiteral("sales"));
    Recorder recorder;
    user.firestore->listen(kProducts, id, recorder.handler());
    // A document that doesn't exist is an answer too: the subscriber gets a snapshot marked as not
    // existing rather than silence.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.sales(), QList<qint64>{-1}, 15000);
    // The snapshot carries the full document name even with no document behind it, so a subscriber
    // can tell which one is missing.
    QCOMPARE(recorder.snapshots.first().name, user.firestore->documentName(kProducts, id));

    m_admin->writeDocument(kProducts, id, productFields(7));
    QTRY_COMPARE(recorder.sales(), (QList<qint64>{-1, 7}));
    m_admin->deleteDocument(kProducts, id);
    // The same subscription follows the document through creation and deletion. It doesn't end
    // with the document.
    QTRY_COMPARE(recorder.sales(), (QList<qint64>{-1, 7, -1}));
    QVERIFY(recorder.snapshots.last().fields.isEmpty());
}

void tst_FirestoreClient::subscriptionsShareOneStreamThatClosesWhenUnused()
{
    const QString first = newDocumentId();
    const QString second = newDocumentId();
    m_admin->writeDocument(kProducts, first, productFields(10));
    m_admin->writeDocument(kProducts, second, productFields(20));
    Session user = session(QStringLiteral("sales"));
    // Creating the client opens no stream; the first listen() does.
    QCOMPARE(user.firestore->openStreamCount(), 0);

    Recorder firstRecorder;
    Recorder secondRecorder;
    const auto firstId = user.firestore->listen(kProducts, first, firstRecorder.handler());
    const auto secondId = user.firestore->listen(kProducts, second, secondRecorder.handler());
    QTRY_COMPARE_WITH_TIMEOUT(firstRecorder.sales(), QList<qint64>{10}, 15000);
    QTRY_COMPARE(secondRecorder.sales(), QList<qint64>{20});
    // Two subscriptions and still one stream.
    QCOMPARE(user.firestore->openStreamCount(), 1);

    user.firestore->cancel(firstId);
    // Written before the second document's change, so by the time 21 arrives a subscription that
    // was still active would most likely have shown the 11 as well.
    m_admin->writeDocument(kProducts, first, productFields(11));
    m_admin->writeDocument(kProducts, second, productFields(21));
    QTRY_COMPARE(secondRecorder.sales(), (QList<qint64>{20, 21}));
    QCOMPARE(firstRecorder.sales(), QList<qint64>{10});
    // The second subscription still needs the stream, so cancelling the first must not close it.
    QCOMPARE(user.firestore->openStreamCount(), 1);

    // A subscription added to the running stream gets the current content too.
    Recorder lateRecorder;
    const auto lateId = user.firestore->listen(kProducts, first, lateRecorder.handler());
    // The 11 was written while nobody watched this document, so it can only come from the starting
    // content sent to the new subscription.
    QTRY_COMPARE(lateRecorder.sales(), QList<qint64>{11});

    user.firestore->cancel(secondId);
    user.firestore->cancel(lateId);
    // Cancelling the last subscription ends the stream, but not necessarily within the call, hence
    // the retry.
    QTRY_COMPARE(user.firestore->openStreamCount(), 0);
}

void tst_FirestoreClient::connectionOpenedAheadServesTheFirstListen()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(5));

    // Nothing is opened unasked: a client that is only signed in holds no connection.
    Session idle = session(QStringLiteral("sales"));
    // Gives an unasked connection time to appear; without the wait the check would pass too early
    // to mean anything.
    QTest::qWait(300);
    QVERIFY(!idle.firestore->isConnected());
    QCOMPARE(idle.firestore->openStreamCount(), 0);

    // Asked ahead, the connection is made without any call on it.
    Session user = session(QStringLiteral("sales"));
    user.firestore->connectAhead();
    QTRY_VERIFY_WITH_TIMEOUT(user.firestore->isConnected(), 10000);
    // A connection is not a stream: being connected must not count as an open Listen call.
    QCOMPARE(user.firestore->openStreamCount(), 0);

    // With the ID token at hand the Listen stream opens within the call, not a turn later.
    Recorder recorder;
    user.firestore->listen(kProducts, id, recorder.handler(), recorder.errorHandler());
    // A plain comparison on purpose: no event has run since listen(), so a stream opened a turn
    // later would fail here.
    QCOMPARE(user.firestore->openStreamCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.sales(), QList<qint64>{5}, 15000);
    QVERIFY(recorder.errors.isEmpty());
    QVERIFY(user.firestore->isConnected());
}

void tst_FirestoreClient::maskedUpdateLeavesOtherFieldsUntouched()
{
    const QString id = newDocumentId();
    // Starts with a target for week 49, so the update has something to replace. The returned
    // document is kept for the comparison at the end.
    const QJsonObject written = m_admin->writeDocument(kProducts, id, productFields(120, {targetEntry(49, 100)}));
    Session admin = session(QStringLiteral("chief"));

    const Value entry
        = Value::fromMap({{QStringLiteral("week"), Value::fromInteger(50)},
                          {QStringLiteral("createDate"), Value::fromDateTime(QDateTime::currentDateTime())},
                          {QStringLiteral("target"), Value::fromInteger(200)},
                          {QStringLiteral("complete"), Value::fromInteger(0)}});
    // Names one field and gives its whole new list. The other fields are not sent, so they survive
    // only if the update is limited to that field.
    const WriteResult result = update(*admin.firestore, id, QStringLiteral("targetManager"), Value::fromArray({entry}));
    QCOMPARE(result.outcome, WriteOutcome::Ok);
    QVERIFY(result.message.isEmpty());

    // If the document were gone, the empty object would fail the comparisons below instead of an
    // empty optional being dereferenced.
    const QJsonObject stored = m_admin->readDocument(kProducts, id).value_or(QJsonObject());
    QJsonObject fields = stored.value("fields").toObject();
    // take() returns the field and removes it from the map, so what is left in fields is exactly
    // what the update must not have touched.
    const QJsonArray targets
        = fields.take("targetManager").toObject().value("arrayValue").toObject().value("values").toArray();
    // The list was replaced, not extended: week 49 is gone and only week 50 remains.
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.first().toObject().value("mapValue").toObject().value("fields").toObject().value("week"),
             QJsonValue(integer(50)));
    QJsonObject writtenFields = written.value("fields").toObject();
    writtenFields.remove("targetManager");
    // saleData, todaySale and yesterdaySale are as they were first written.
    QCOMPARE(fields, writtenFields);
}

void tst_FirestoreClient::stalePreconditionIsReported()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(1));
    Session admin = session(QStringLiteral("chief"));

    std::optional<std::variant<DocumentSnapshot, QString>> read;
    admin.firestore->get(kProducts, id,
                         [&read](std::variant<DocumentSnapshot, QString> answer) { read = std::move(answer); });
    QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 15000);
    // The update time identifies the version that was read; sent along later, it makes the write
    // depend on nobody having changed the document since.
    const Timestamp seen = std::get<DocumentSnapshot>(*read).updateTime;

    m_admin->writeDocument(kProducts, id, productFields(2)); // another writer gets there first
    // Read after the other writer's change, so that the comparison below shows the effect of the
    // refused update alone.
    const QJsonValue targetsBefore
        = m_admin->readDocument(kProducts, id)->value("fields").toObject().value("targetManager");
    const WriteResult stale = update(*admin.firestore, id, QStringLiteral("targetManager"), Value::fromArray({}), seen);
    // An outcome of its own, apart from Failed, so that a caller can tell a lost race from other
    // errors and read again.
    QCOMPARE(stale.outcome, WriteOutcome::PreconditionFailed);
    QVERIFY(stale.message.startsWith(QStringLiteral("FAILED_PRECONDITION")));
    QCOMPARE(m_admin->readDocument(kProducts, id)->value("fields").toObject().value("targetManager"), targetsBefore);

    // From fresh content the same write goes through.
    read.reset();
    admin.firestore->get(kProducts, id,
                         [&read](std::variant<DocumentSnapshot, QString> answer) { read = std::move(answer); });
    QTRY_VERIFY(read.has_value());
    const WriteResult fresh
        = update(*admin.firestore, id, QStringLiteral("targetManager"), Value::fromArray({Value::fromInteger(1)}),
                 std::get<DocumentSnapshot>(*read).updateTime);
    QCOMPARE(fresh.outcome, WriteOutcome::Ok);
}

void tst_FirestoreClient::foreignFieldsSurviveTheRoundTrip()
{
    // An entry as another system might have written it: every value type, nested.
    const QJsonObject foreign = QJsonDocument::fromJson(R"({"mapValue": {"fields": {
        "week": {"integerValue": "50"},
        "createDate": {"timestampValue": "2026-12-13T08:00:00.123456789Z"},
        "target": {"integerValue": "9007199254740993"},
        "complete": {"integerValue": "0"},
        "note": {"stringValue": "Đã xóa ✓ \u0000 end"},
        "ratio": {"doubleValue": 0.1},
        "tiny": {"doubleValue": 5e-324},
        "negativeZero": {"doubleValue": -0.0},
        "notANumber": {"doubleValue": "NaN"},
        "owner": {"referenceValue": "projects/demo-larkboard/databases/(default)/documents/users/u1"},
        "place": {"geoPointValue": {"latitude": 10.762622, "longitude": 106.660172}},
        "blob": {"bytesValue": "AAECA/7/"},
        "nothing": {"nullValue": null},
        "flag": {"booleanValue": true},
        "history": {"arrayValue": {"values": [{"integerValue": "-1"},
                    {"mapValue": {"fields": {"deep": {"arrayValue": {"values": [{"doubleValue": 1e300}]}}}}}]}},
        "emptyList": {"arrayValue": {}},
        "emptyMap": {"mapValue": {}}
    }}})")
                                    .object();
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(1, {foreign}));
    // The entry is compared with what Firestore stored, not with the text above, because the
    // server shortens the nanoseconds on its first write.
    const QJsonValue storedBefore
        = m_admin->readDocument(kProducts, id)->value("fields").toObject().value("targetManager");

    Session admin = session(QStringLiteral("chief"));
    Recorder recorder;
    admin.firestore->listen(kProducts, id, recorder.handler());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.snapshots.size(), 1, 15000);
    const ValueList received = recorder.snapshots.first().fields.value(QStringLiteral("targetManager")).toArray();
    QCOMPARE(received.size(), 1);

    // What the controllers read of it.
    const ValueMap entry = received.first().toMap();
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
    // 9007199254740992.
    QCOMPARE(entry.value("target").toInteger(), Q_INT64_C(9007199254740993));
    // Firestore keeps microseconds of the nanoseconds written.
    QCOMPARE(entry.value("createDate").toTimestamp(), (Timestamp{1797148800, 123456000}));
    // Qt's date type holds milliseconds, so of the .123456 only 123 ms remain. That is why the
    // write below passes on the received value and not a converted date.
    QCOMPARE(entry.value("createDate").toLocalDateTime(),
             QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1797148800123)).toLocalTime());
    QCOMPARE(entry.value("blob").toBytes(), QByteArray::fromBase64("AAECA/7/"));
    // A field holding null is present, in contrast to "absent" below, which is not in the map at
    // all.
    QVERIFY(entry.value("nothing").isNull());
    QVERIFY(entry.value("owner").isReference());
    QVERIFY(entry.value("place").isGeoPoint());
    // The empty list and the empty map arrive without any content, yet must keep their types;
    // otherwise writing them back would change the document.
    QVERIFY(entry.value("emptyList").isArray());
    QVERIFY(entry.value("emptyMap").isMap());
    QVERIFY(!entry.contains("absent"));
    QVERIFY(received.first() == received.first()); // NaN inside: equal to itself bit for bit

    // Appending an entry writes the received one back unchanged.
    const Value added = Value::fromMap({{QStringLiteral("week"), Value::fromInteger(51)}});
    // Sends the received entry together with a new one, as the update replaces the whole list:
    // leaving the old entry out would delete it.
    const WriteResult result = update(*admin.firestore, id, QStringLiteral("targetManager"),
                                      Value::fromArray(ValueList{received.first(), added}));
    QCOMPARE(result.outcome, WriteOutcome::Ok);
    const QJsonArray storedAfter = m_admin->readDocument(kProducts, id)
                                       ->value("fields")
                                       .toObject()
                                       .value("targetManager")
                                       .toObject()
                                       .value("arrayValue")
                                       .toObject()
                                       .value("values")
                                       .toArray();
    QCOMPARE(storedAfter.size(), 2);
    // Compares the stored JSON before and after, so it also covers types that the checks above
    // don't look into, such as the nested history.
    QCOMPARE(storedAfter.first(),
             storedBefore.toObject().value("arrayValue").toObject().value("values").toArray().first());
    // The client's own write comes back through its subscription as a second snapshot.
    QTRY_COMPARE(recorder.snapshots.size(), 2);
    QVERIFY(recorder.snapshots.last().fields.value(QStringLiteral("targetManager")).toArray().first()
            == received.first());
}

void tst_FirestoreClient::rulesDecideWhoMayWrite_data()
{
    QTest::addColumn<QString>("accountPrefix");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("administrator, targets") << "chief"
                                            << "targetManager" << true;
    // Even an administrator may write only the targets: the account is the same as in the row
    // above, the field is not.
    QTest::newRow("administrator, sales figure") << "chief"
                                                 << "saleData" << false;
    QTest::newRow("user, targets") << "sales"
                                   << "targetManager" << false;
    // Contains "chief", but not at the start, so a rule that merely searched the address for the
    // word would let it in.
    QTest::newRow("prefix not at the start") << "xchief"
                                             << "targetManager" << false;
    // The empty prefix makes session() skip the sign-in.
    QTest::newRow("signed out, targets") << ""
                                         << "targetManager" << false;
}

void tst_FirestoreClient::rulesDecideWhoMayWrite()
{
    QFETCH(QString, accountPrefix);
    QFETCH(QString, field);
    QFETCH(bool, accepted);
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(1));
    // Taken from the server before the attempt, so a refused write can be shown to have left the
    // field alone.
    const QJsonObject before = m_admin->readDocument(kProducts, id)->value("fields").toObject();
    Session writer = session(accountPrefix);

    const Value entry = Value::fromMap({{QStringLiteral("week"), Value::fromInteger(1)}});
    // The same one-entry list is used for either field. It differs from both the stored number and
    // the empty target list, so an accepted write is sure to be visible.
    const WriteResult result = update(*writer.firestore, id, field, Value::fromArray({entry}));
    QCOMPARE(result.outcome, accepted ? WriteOutcome::Ok : WriteOutcome::Failed);
    if (!accepted)
        QVERIFY2(result.message.startsWith(QStringLiteral("PERMISSION_DENIED")), qPrintable(result.message));
    const QJsonObject stored = m_admin->readDocument(kProducts, id)->value("fields").toObject();
    // Both directions in one comparison: the field has to be unchanged when the write was refused
    // and changed when it was accepted. The outcome alone would not show a write that was reported
    // wrongly.
    QCOMPARE(stored.value(field) == before.value(field), !accepted);
}

void tst_FirestoreClient::refusedReadEndsTheSubscription()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(1));
    // No user, so the rules refuse the read although the document exists.
    Session signedOut = session(QString());
    Recorder recorder;
    signedOut.firestore->listen(kProducts, id, recorder.handler(), recorder.errorHandler());
    // Exactly one error. Its arrival also means the server has decided, so the check for no
    // snapshots below isn't made too early.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 15000);
    QVERIFY2(recorder.errors.first().startsWith(QStringLiteral("PERMISSION_DENIED")),
             qPrintable(recorder.errors.first()));
    QVERIFY(recorder.snapshots.isEmpty());
    // Nothing is left to watch, so the stream goes rather than retrying the refused read.
    QTRY_COMPARE(signedOut.firestore->openStreamCount(), 0);
}

void tst_FirestoreClient::getReadsOneDocument()
{
    const QString id = newDocumentId();
    m_admin->writeDocument(kProducts, id, productFields(42));
    Session user = session(QStringLiteral("sales"));

    // Runs the same read for a document that exists and for an id that was never written.
    for (const auto &[documentId, exists] : {std::pair{id, true}, std::pair{newDocumentId(), false}}) {
        std::optional<std::variant<DocumentSnapshot, QString>> read;
        user.firestore->get(kProducts, documentId,
                            [&read](std::variant<DocumentSnapshot, QString> answer) { read = std::move(answer); });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 15000);
        // A missing document is not an error: it comes as a snapshot with exists set to false. The
        // text alternative is left for failed reads.
        QVERIFY(std::holds_alternative<DocumentSnapshot>(*read));
        const DocumentSnapshot &snapshot = std::get<DocumentSnapshot>(*read);
        QCOMPARE(snapshot.exists, exists);
        QCOMPARE(snapshot.name, user.firestore->documentName(kProducts, documentId));
        // Without a document there is no saleData, and reading the missing value as an integer
        // gives 0.
        QCOMPARE(snapshot.fields.value(QStringLiteral("saleData")).toInteger(), exists ? 42 : 0);
    }
}

void tst_FirestoreClient::noSecretInAnyLogLine()
{
    // More than the password alone: at least one session's token was recorded, so the search
    // covers tokens too.
    QVERIFY(m_secrets.size() > 1);
    const std::optional<QString> leak = m_log->lineContainingAny(m_secrets);
    QVERIFY2(!leak, qPrintable(leak.value_or(QString())));
}

QTEST_GUILESS_MAIN(tst_FirestoreClient)
#include "tst_firestoreclient.moc"
