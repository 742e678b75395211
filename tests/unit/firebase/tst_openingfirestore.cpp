// Firestore while its module is being opened, when the module cannot be: the program is told once,
// and every call answers as one that cannot reach the server, later and never during the call.

#include "FakeIdTokenSource.h"
#include "platform/firebase/FirestoreModule.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace larkboard;

// Opens Firestore from a module path that cannot be loaded, once with no file there and once with
// a file that is no library. A listener, a write and a read are then requested, and none of their
// callbacks may run before the event loop does. Afterwards each has received its failure, and the
// failure handler has been called a single time.
class tst_OpeningFirestore : public QObject
{
    Q_OBJECT

private slots:
    void withoutItsModuleNothingIsWatchedOrWritten_data();
    void withoutItsModuleNothingIsWatchedOrWritten();
};

void tst_OpeningFirestore::withoutItsModuleNothingIsWatchedOrWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    // Empty content means that no file is written at all, so the path leads nowhere.
    QTest::newRow("missing") << QByteArray() << QStringLiteral("is missing");
    QTest::newRow("not a module") << QByteArray("not a shared object\n") << QStringLiteral("cannot load");
}

void tst_OpeningFirestore::withoutItsModuleNothingIsWatchedOrWritten()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("larkboard-firestore.so"));
    // The file object lives in this block, so its content is flushed and closed before the module
    // is opened.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    test::FakeIdTokenSource tokens;
    QStringList failures;
    OpeningFirestore firestore(path, tokens, QStringLiteral("demo-module"), QStringLiteral("127.0.0.1:9"),
                               [&failures](const QString &error) { failures.append(error); });
    // Wishes made before the module is there are kept, and come to nothing without it.
    firestore.connectAhead();
    firestore.startOpening();

    QStringList ended;
    QList<ListenState> states;
    const auto subscription = firestore.listen(
        QStringLiteral("LARK"), QStringLiteral("Document"),
        [](const DocumentSnapshot &) { QFAIL("a snapshot without a client"); },
        [&ended](const QString &message) { ended.append(message); },
        [&states](const ListenStatus &status) { states.append(status.state); });
    std::optional<WriteOutcome> written;
    firestore.updateField(QStringLiteral("LARK"), QStringLiteral("Document"), QStringLiteral("targetManager"),
                          Value::fromArray({}), std::nullopt,
                          [&written](WriteOutcome outcome, const QString &) { written = outcome; });
    std::optional<QString> readError;
    // std::get throws if the answer is a snapshot, so a read that somehow succeeded cannot pass
    // unnoticed.
    firestore.get(
        QStringLiteral("LARK"), QStringLiteral("Document"),
        [&readError](std::variant<DocumentSnapshot, QString> read) { readError = std::get<QString>(std::move(read)); });
    // The event loop has not run since the calls, so a callback that had fired by now would have
    // fired inside its own call.
    QVERIFY(ended.isEmpty());
    QVERIFY(!written);
    QVERIFY(!readError);
    // The state can already be asked for here, before the listener's end has been reported.
    QCOMPARE(firestore.status(subscription).state, ListenState::Refused);

    QTRY_COMPARE(failures.size(), 1);
    // The message must name the file as well as the reason, so that a user can tell which module
    // failed.
    QVERIFY2(failures.first().contains(path) && failures.first().contains(said), qPrintable(failures.first()));
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(states, QList<ListenState>{ListenState::Refused});
    QCOMPARE(written, WriteOutcome::Failed);
    QVERIFY(readError && readError->contains(QStringLiteral("module")));
    QVERIFY(!firestore.isConnected());
    QCOMPARE(firestore.openStreamCount(), 0);
    // Said once, however many calls found it missing.
    QTest::qWait(50);
    QCOMPARE(failures.size(), 1);
}

QTEST_GUILESS_MAIN(tst_OpeningFirestore)
#include "tst_openingfirestore.moc"
