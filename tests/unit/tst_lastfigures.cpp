// The last known figures: the per-account file they are kept in, and how the cards show them
// until live figures arrive.

#include "TestContext.h"
#include "controllers/LastFigures.h"
#include "controllers/ProductFigures.h"
#include "controllers/ProductItem.h"
#include "controllers/StaleMark.h"
#include "controllers/WindowsSizeController.h"
#include "runtime/ConsoleLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace larkboard;

namespace {

// The project, the address and the user ids appear again as plain text in the JSON rows further
// down. Change one here and those rows would be refused for a different reason than the one they
// are named for.
const QString kProject = QStringLiteral("demo-larkboard");
const QString kEmail = QStringLiteral("sales@larkboard.test");
const AccountCache::Account kAlice{kProject, QStringLiteral("uid-alice")};
const AccountCache::Account kBob{kProject, QStringLiteral("uid-bob")};

// Builds a snapshot whose nested entry holds integers, a date, non-ASCII text, a double, a bool
// and a null inside a map inside an array, so a round trip passes through each of these kinds. The
// time written goes in twice, as the entry's createDate and as the snapshot's update time. The
// entry's target of 200 is what the card test expects to read back.
DocumentSnapshot document(qint64 total, qint64 today, qint64 yesterday, const QDateTime &written)
{
    const ValueMap entry{{QStringLiteral("week"), Value::fromInteger(50)},
                         {QStringLiteral("target"), Value::fromInteger(200)},
                         {QStringLiteral("createDate"), Value::fromDateTime(written)},
                         {QStringLiteral("note"), Value::fromString(QStringLiteral("giữ nguyên"))},
                         {QStringLiteral("ratio"), Value::fromDouble(0.25)},
                         {QStringLiteral("done"), Value::fromBool(false)},
                         {QStringLiteral("nothing"), Value()}};
    return DocumentSnapshot{true,
                            {},
                            ValueMap{{QStringLiteral("saleData"), Value::fromInteger(total)},
                                     {QStringLiteral("todaySale"), Value::fromInteger(today)},
                                     {QStringLiteral("yesterdaySale"), Value::fromInteger(yesterday)},
                                     {QStringLiteral("targetManager"), Value::fromArray({Value::fromMap(entry)})}},
                            Timestamp::fromDateTime(written)};
}

// Puts bytes on disk without going through LastFigures, so a test can plant content that class
// would not write itself. The folder is made first because QFile creates a file but not its
// missing parent folders.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files are listed too, so a leftover with a leading dot would also upset the counts. A
// folder that does not exist yet gives an empty list, which lets a test poll before the first
// write has created it.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// The file is tested through LastFigures directly, the cards through a Run that reads what an
// earlier LastFigures wrote. Each test that touches the disk has its own temporary folder, so no
// test sees another's files.
class tst_LastFigures : public QObject
{
    Q_OBJECT

private:
    /// The product controller of a run whose cache folder is a fresh temporary one.
    struct Run
    {
        explicit Run(const QString &folder, bool enabled = true)
        {
            // The folder and the switch are set before the controllers below are constructed, so
            // these values are already in place when their constructors run.
            services.context->services().cacheFolder = folder;
            services.context->services().settings.cacheLastFigures = enabled;
            // The clock stands at 10:00 on 14 December 2026. Figures written at 09:41 that day
            // therefore count as today's, and those of 12 December as an earlier day's.
            services.clock.current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
            // The registry takes over the unique_ptr, and the Run keeps only a plain pointer to
            // the controller. Both pointers stay usable as long as services, which is a member of
            // the same Run.
            window = &services.context->registry().obtain(std::make_unique<WindowsSizeController>(*services.context));
            products = &services.context->registry().obtain(std::make_unique<ProductItemController>(*services.context));
        }

        test::TestContext services;
        WindowsSizeController *window = nullptr;
        ProductItemController *products = nullptr;
    };

    // Gives the form the literals elsewhere spell out: "LARK" and "a" become "LARK/a".
    static QString key(const QString &collection, const QString &document) { return collection + u'/' + document; }

private slots:
    void documentsComeBackAsTheyWereKept()
    {
        // The 120 milliseconds are there so that the fraction of a second has to survive as well
        // as the whole seconds.
        const QDateTime written(QDate(2026, 12, 14), QTime(9, 41, 5, 120));
        // 9,007,199,254,740,993 is 2^53 + 1, the first whole number a double cannot hold. Stored
        // as a JSON number and read as a double it would come back as ...992, so this document
        // fails if integers are not kept as text.
        QMap<QString, DocumentSnapshot> documents{
            {QStringLiteral("LARK/a"), document(120, 7, 9, written)},
            {QStringLiteral("LARKS/b"), document(9'007'199'254'740'993, 1, 0, written)}};
        const QJsonObject content = LastFigures::encode(kEmail, documents);
        // The capitals differ from kEmail on purpose: the address has to match without regard to
        // case.
        const auto back = LastFigures::decode(content, QStringLiteral("Sales@Larkboard.test"));
        QVERIFY(back);
        QCOMPARE(back->keys(), documents.keys());
        for (const QString &name : documents.keys()) {
            QVERIFY(back->value(name).exists);
            QVERIFY(back->value(name).fields == documents.value(name).fields);
            QCOMPARE(back->value(name).updateTime, documents.value(name).updateTime);
        }
        // Another account's address finds nothing.
        QVERIFY(!LastFigures::decode(content, QStringLiteral("chief@larkboard.test")));
    }

    void damagedOrForeignContentIsNotShown_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("integer as a number")
            << QByteArray(R"({"email":"sales@larkboard.test","documents":{"LARK/a":{"updateTime":["1","0"],)"
                          R"("fields":{"saleData":{"int":5}}}}})");
        // A value is an object whose single key names its type. A type the reader does not know
        // makes it refuse the content, not skip the field.
        QTest::newRow("unknown type") << QByteArray(R"({"email":"sales@larkboard.test","documents":{"LARK/a":)"
                                                    R"({"updateTime":["1",0],"fields":{"saleData":{"blob":"x"}}}}})");
        // With both "int" and "string" present there is no telling which one counts, so the value
        // is refused even though the two agree.
        QTest::newRow("two types at once")
            << QByteArray(R"({"email":"sales@larkboard.test","documents":{"LARK/a":{"updateTime":["1",0],)"
                          R"("fields":{"saleData":{"int":"5","string":"5"}}}}})");
        // Nanoseconds run from 0 to 999,999,999, so 1,000,000,000 is the first value past the end.
        QTest::newRow("nanoseconds out of range")
            << QByteArray(R"({"email":"sales@larkboard.test","documents":{"LARK/a":{"updateTime":["1",1000000000],)"
                          R"("fields":{}}}})");
        // The update time is required even when the document has no fields, as the cards need it
        // to say how old the figures are.
        QTest::newRow("no update time") << QByteArray(
            R"({"email":"sales@larkboard.test","documents":{"LARK/a":{"fields":{}}}})");
        QTest::newRow("documents not an object") << QByteArray(R"({"email":"sales@larkboard.test","documents":[]})");
        // Without an address in the content there is nothing to compare with the address asked
        // for, so even an empty set of documents is refused.
        QTest::newRow("no e-mail") << QByteArray(R"({"documents":{}})");
    }

    void damagedOrForeignContentIsNotShown()
    {
        QFETCH(QByteArray, content);
        const QJsonObject object = QJsonDocument::fromJson(content).object();
        // Guards the rows themselves. A typing error in a row's JSON would parse to an empty
        // object, which decode could refuse as well, and the row would then pass without testing
        // what its name says.
        QVERIFY(!object.isEmpty());
        QVERIFY(!LastFigures::decode(object, kEmail));
    }

    void fileIsFoundByTheRememberedAddressOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        LastFigures figures(AccountCache(folder), kProject, true);
        const QDateTime written(QDate(2026, 12, 14), QTime(9, 41));
        figures.keep(kAlice, kEmail, QStringLiteral("LARK/a"), document(120, 7, 9, written));
        // Writes are gathered: the file follows within a second.
        QTRY_COMPARE(filesIn(folder).size(), 1);
        // load is given an address and no user id, so the file has to be recognised by the address
        // kept inside it. The capitals again must not matter.
        QCOMPARE(figures.load(QStringLiteral("SALES@larkboard.test")).value(QStringLiteral("LARK/a")).fields,
                 document(120, 7, 9, written).fields);
        QVERIFY(figures.load(QStringLiteral("chief@larkboard.test")).isEmpty());
        // Same folder and same address, but another project: the figures must not cross over.
        LastFigures otherProject(AccountCache(folder), QStringLiteral("other-project"), true);
        QVERIFY(otherProject.load(kEmail).isEmpty());
        const QString path = AccountCache(folder).filePath(LastFigures::kKind, kAlice);
        // The owner's read and write bits are masked out and nothing may remain. Mode 0600 leaves
        // an empty set, while 0644 would leave the read bits of the group and of others and fail.
        QCOMPARE(QFile(path).permissions()
                     & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
    }

    void unusableFilesAreIgnoredAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // JSON cut off in the middle, as a write that was interrupted would leave it.
        QTest::newRow("not JSON") << QByteArray("{\"format\":1,\"proj");
        QTest::newRow("empty") << QByteArray();
        // Project, user and address are all right here. Only the format number differs, 0 where
        // the other rows have 1, so that alone must rule the file out.
        QTest::newRow("old format") << QByteArray(R"({"format":0,"project":"demo-larkboard","user":"uid-alice",)"
                                                  R"("content":{"email":"sales@larkboard.test","documents":{}}})");
        // The bytes are written under Alice's file name but name uid-bob inside. The user in the
        // file has to agree with the name it lies under, or 666 would appear on the wrong person's
        // cards.
        QTest::newRow("another account's under this name")
            << QByteArray(R"({"format":1,"project":"demo-larkboard","user":"uid-bob",)"
                          R"("content":{"email":"sales@larkboard.test","documents":{"LARK/a":{"updateTime":["1",0],)"
                          R"("fields":{"saleData":{"int":"666"}}}}}})");
        // The outer part is in order, so the refusal has to come from the content: "six" is text
        // where digits are required.
        QTest::newRow("damaged value") << QByteArray(
            R"({"format":1,"project":"demo-larkboard","user":"uid-alice",)"
            R"("content":{"email":"sales@larkboard.test","documents":{"LARK/a":{"updateTime":["1",0],)"
            R"("fields":{"saleData":{"int":"six"}}}}}})");
    }

    void unusableFilesAreIgnoredAndReplaced()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        const QString path = AccountCache(folder).filePath(LastFigures::kKind, kAlice);
        writeRaw(path, bytes);
        Run run(folder);
        // Loading reports failure, and showing then has nothing to show. The card keeps its zero
        // and gets no stale mark, just as if there had been no file.
        QVERIFY(!run.products->loadLastFigures(kEmail));
        QVERIFY(!run.products->showLastFigures());
        QCOMPARE(run.products->lark()->total(), qint64(0));
        QVERIFY(!run.products->lark()->stale());

        LastFigures figures(AccountCache(folder), kProject, true);
        figures.keep(kAlice, kEmail, QStringLiteral("LARK/a"), document(120, 7, 9, QDateTime::currentDateTime()));
        // Polls the loaded figures and not the number of files, because the unusable file could
        // already satisfy a count of one.
        QTRY_VERIFY(!figures.load(kEmail).isEmpty());
    }

    void keptFiguresAreShownNotLiveUntilTheFirstSnapshot()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        // The kept documents must carry the names the controller looks up, so the keys are built
        // from the test settings and not from fixed text.
        const Settings settings = test::validTestSettings();
        {
            // The writer lives in its own block, so it is gone before the Run starts, as after a
            // restart. The wait stands inside the block because the gathered write needs its
            // object alive. Both documents end up in one file, since a file belongs to an account
            // and not to a document.
            LastFigures figures(AccountCache(folder), kProject, true);
            figures.keep(kAlice, kEmail, key(QStringLiteral("LARK"), settings.larkDocument),
                         document(120, 7, 9, QDateTime(QDate(2026, 12, 14), QTime(9, 41))));
            figures.keep(kAlice, kEmail, key(QStringLiteral("LARKS"), settings.larkSDocument),
                         document(300, 4, 4, QDateTime(QDate(2026, 12, 12), QTime(18, 5))));
            QTRY_COMPARE(filesIn(folder).size(), 1);
        }
        QStringList console;
        setConsoleSink([&console](const QString &line) { console.append(line); });
        Run run(folder);
        QVERIFY(run.products->loadLastFigures(kEmail));
        // Nothing is shown before it is asked for: a start that signs in at once never sees them.
        QCOMPARE(run.products->lark()->total(), qint64(0));
        QVERIFY(run.products->showLastFigures());

        ProductFigures &lark = *run.products->lark();
        QCOMPARE(lark.total(), qint64(120));
        // Today's 7 against yesterday's 9 gives a difference of 2. It is reported without a sign,
        // and isUp carries the direction.
        QCOMPARE(lark.compare(), qint64(2));
        QVERIFY(!lark.isUp());
        QCOMPARE(lark.target(), qint64(200));
        QVERIFY(lark.stale());
        // Written on the clock's own day, so the time alone is enough and the trend needs no day
        // name.
        QCOMPARE(lark.staleDescription(), QStringLiteral("Mất kết nối – số liệu lúc 09:41"));
        QCOMPARE(lark.trendDay(), QString());

        // An earlier day's document: the total with its date, the trend named by its day.
        ProductFigures &larkS = *run.products->larkS();
        QCOMPARE(larkS.total(), qint64(300));
        QCOMPARE(larkS.staleDescription(), QStringLiteral("Mất kết nối – số liệu lúc 18:05 12/12"));
        QCOMPARE(larkS.trendDay(), QStringLiteral("12/12"));
        QVERIFY(console.isEmpty()); // not a new total from the server

        // The first live snapshot replaces the figures and the mark at once.
        run.products->applySnapshot(Product::LarkS, document(310, 5, 2, QDateTime(QDate(2026, 12, 14), QTime(10, 0))));
        QCOMPARE(larkS.total(), qint64(310));
        QCOMPARE(larkS.trendDay(), QString());
        // The sink refers to the local list, so it is taken away before the list goes out of
        // scope.
        setConsoleSink({});
    }

    void droppedFiguresLeaveTheCards()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        const Settings settings = test::validTestSettings();
        {
            LastFigures figures(AccountCache(folder), kProject, true);
            figures.keep(kAlice, kEmail, key(QStringLiteral("LARK"), settings.larkDocument),
                         document(120, 7, 9, QDateTime(QDate(2026, 12, 14), QTime(9, 41))));
            QTRY_COMPARE(filesIn(folder).size(), 1);
        }
        Run run(folder);
        QVERIFY(run.products->loadLastFigures(kEmail));
        QVERIFY(run.products->showLastFigures());
        // Dropping clears the cards only. The file stays, which is why the load a few lines down
        // succeeds again.
        run.products->dropLastFigures();
        QCOMPARE(run.products->lark()->total(), qint64(0));
        QVERIFY(!run.products->lark()->stale());
        // A sign-out keeps kept figures marked: they never pass for live ones.
        QVERIFY(run.products->loadLastFigures(kEmail));
        QVERIFY(run.products->showLastFigures());
        run.products->stopListeners();
        QVERIFY(run.products->lark()->stale());
        // Forgetting the account deletes its file, and the notices' record with it.
        writeRaw(AccountCache(folder).filePath(LastFigures::kNoticesKind, kAlice), "{}");
        // Unlike dropping, this reaches the disk: the folder must be empty afterwards and the card
        // back at zero.
        run.products->forgetLastFigures();
        QCOMPARE(filesIn(folder), QStringList());
        QCOMPARE(run.products->lark()->total(), qint64(0));
    }

    void anotherAccountsFilesAreDeleted()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        LastFigures figures(AccountCache(folder), kProject, true);
        figures.keep(kAlice, kEmail, QStringLiteral("LARK/a"), document(1, 1, 1, QDateTime::currentDateTime()));
        QTRY_COMPARE(filesIn(folder).size(), 1);
        writeRaw(AccountCache(folder).filePath(LastFigures::kNoticesKind, kAlice), "{}");
        writeRaw(AccountCache(folder).filePath(LastFigures::kNoticesKind, kBob), "{}");
        // A file with a figures name whose content cannot be read, so nothing in it says whose it
        // is. It has to go too, since it cannot be shown to belong to the account that stays.
        writeRaw(folder + QStringLiteral("/figures-damaged.json"), "x");
        figures.forgetOthers(kBob);
        // Four files were there: Alice's figures, Alice's notices, Bob's notices and the damaged
        // one. Comparing the whole list checks both that Bob's is kept and that the other three
        // are gone.
        QCOMPARE(filesIn(folder),
                 QStringList{QFileInfo(AccountCache(folder).filePath(LastFigures::kNoticesKind, kBob)).fileName()});
    }

    void switchedOffKeepsNothingAndDeletesWhatWasKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("larkboard"));
        {
            LastFigures figures(AccountCache(folder), kProject, true);
            figures.keep(kAlice, kEmail, QStringLiteral("LARK/a"), document(1, 1, 1, QDateTime::currentDateTime()));
            QTRY_COMPARE(filesIn(folder).size(), 1);
        }
        // Constructing the object switched off is enough to delete the file. The check follows at
        // once, without running the event loop, so the deletion may not be postponed.
        LastFigures off(AccountCache(folder), kProject, false);
        QCOMPARE(filesIn(folder), QStringList());
        off.keep(kAlice, kEmail, QStringLiteral("LARK/a"), document(1, 1, 1, QDateTime::currentDateTime()));
        // Gathered writes land within a second, so 1.2 seconds is long enough for a wrong one to
        // appear. A polling check would not do here, as it would pass immediately on the still
        // empty folder.
        QTest::qWait(1200);
        QCOMPARE(filesIn(folder), QStringList());
        QVERIFY(off.load(kEmail).isEmpty());
    }
};

QTEST_MAIN(tst_LastFigures)
#include "tst_lastfigures.moc"
