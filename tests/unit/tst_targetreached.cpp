/*
 * Checks two separate pieces: TargetReachedNotices, which decides from a sequence of figures when
 * a notice is due, and AccountCache, which stores a JSON object per account. They meet in the
 * record format "product|week|target": the notices take such strings through restore() and hand
 * them back through given(), and the cache test stores one as its content. The file checks work in
 * a temporary folder and the folder check uses a made-up environment, so neither touches the
 * user's own cache.
 */
#include "controllers/TargetReached.h"
#include "platform/AccountCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace larkboard;

namespace {

// One set of figures and whether it should give a notice. The steps of a row go to the same
// notices object, so each result depends on the steps before it.
struct Step
{
    QString product;
    QString week;
    qint64 target;
    // The total as a fraction of the target: 1.2 of a target of 50 is a total of 60.
    double share;
    bool notifies;
};

// The permission bits of a path, or 0 if it can't be examined, so a missing file fails the
// comparison with the expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type bits that st_mode also holds.
    return info.st_mode & 0777;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

/// When a reached weekly target is news, and the per-account file that remembers it across runs.
class TestTargetReached : public QObject
{
    Q_OBJECT

private slots:
    // A notice is due when the share is at least 1, was below 1 or not yet seen before, and has no
    // record for that product, week and target. The rows take these conditions one by one.
    void notices_data()
    {
        QTest::addColumn<QStringList>("givenBefore");
        QTest::addColumn<QList<Step>>("steps");
        const QString w = QStringLiteral("2026-51");
        const QString lark = QStringLiteral("Lark");
        const QString larkS = QStringLiteral("LarkS");

        QTest::newRow("crossing once, then staying above says nothing") << QStringList{}
                                                                        << QList<Step>{{larkS, w, 50, 0.8, false},
                                                                                       {larkS, w, 50, 1.04, true},
                                                                                       {larkS, w, 50, 1.2, false},
                                                                                       {larkS, w, 50, 1.2, false}};
        QTest::newRow("exactly the target is reaching it")
            << QStringList{} << QList<Step>{{lark, w, 50, 0.98, false}, {lark, w, 50, 1.0, true}};
        QTest::newRow("already above at the first figures of a run")
            << QStringList{} << QList<Step>{{larkS, w, 50, 1.5, true}, {larkS, w, 50, 1.6, false}};
        // The record alone keeps this quiet: the share falls to 0.5 and crosses again, but this
        // target was already given this week.
        QTest::newRow("given in an earlier run of the same week")
            << QStringList{QStringLiteral("LarkS|2026-51|50")}
            << QList<Step>{{larkS, w, 50, 1.5, false}, {larkS, w, 50, 0.5, false}, {larkS, w, 50, 1.5, false}};
        // Target 55 has no record, yet nothing is due, because the share went from 1.2 to 1.1
        // without falling below 1.
        QTest::newRow("a target moved while the total stays above it is no news")
            << QStringList{} << QList<Step>{{larkS, w, 50, 1.2, true}, {larkS, w, 55, 1.1, false}};
        // A total of 60 is 1.2 of 50 but only 0.75 of 80. Raising the target therefore puts the
        // product below it, and reaching 1.0 is a new crossing of a target without a record.
        QTest::newRow("a raised target crossed again is news again")
            << QStringList{}
            << QList<Step>{{larkS, w, 50, 1.2, true}, {larkS, w, 80, 0.75, false}, {larkS, w, 80, 1.0, true}};
        // Going from 0.75 to 1.2 is a crossing as well, but the record for 50 from the first step
        // stops it.
        QTest::newRow("back to a target already reached this week is not news")
            << QStringList{}
            << QList<Step>{{larkS, w, 50, 1.2, true}, {larkS, w, 80, 0.75, false}, {larkS, w, 50, 1.2, false}};
        QTest::newRow("no target this week")
            << QStringList{} << QList<Step>{{lark, w, 0, 0.0, false}, {lark, w, 0, 0.0, false}};
        // A week without a target counts as below, so the first share above 1 afterwards is a
        // crossing.
        QTest::newRow("a new target after a week without one")
            << QStringList{} << QList<Step>{{lark, w, 0, 0.0, false}, {lark, w, 40, 1.25, true}};
        // The last share is kept per product: the 0.2 of one in between does not make the other's
        // 1.3 look like a crossing.
        QTest::newRow("each product for itself") << QStringList{}
                                                 << QList<Step>{{lark, w, 50, 1.2, true},
                                                                {larkS, w, 50, 0.2, false},
                                                                {larkS, w, 50, 1.2, true},
                                                                {lark, w, 50, 1.3, false}};
        QTest::newRow("the same target in a new week")
            << QStringList{QStringLiteral("LarkS|2026-51|50")}
            << QList<Step>{{larkS, w, 50, 1.2, false},
                           {larkS, QStringLiteral("2026-52"), 50, 0.1, false},
                           {larkS, QStringLiteral("2026-52"), 50, 1.1, true}};
    }

    void notices()
    {
        QFETCH(QStringList, givenBefore);
        QFETCH(QList<Step>, steps);
        TargetReachedNotices notices;
        notices.restore(givenBefore);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            // observe() changes the state as well as answering, so it is called exactly once per
            // step. The message counts steps from 1.
            QVERIFY2(notices.observe(step.product, step.week, step.target, step.share) == step.notifies,
                     qPrintable(QStringLiteral("step %1").arg(i + 1)));
        }
    }

    void theRecordKeepsOnlyThisWeek()
    {
        TargetReachedNotices notices;
        notices.restore({QStringLiteral("Lark|2026-50|40"), QStringLiteral("LarkS|2026-51|50")});
        // News despite the restored record for the same product and target, since that one belongs
        // to week 50.
        QVERIFY(notices.observe(QStringLiteral("Lark"), QStringLiteral("2026-51"), 40, 1.0));
        notices.keepOnlyWeek(QStringLiteral("2026-51"));
        // Restored records keep their place and new ones follow, so the order is part of what is
        // compared.
        QCOMPARE(notices.given(), (QStringList{QStringLiteral("LarkS|2026-51|50"), QStringLiteral("Lark|2026-51|40")}));
    }

    // Follows one account's file through its life. The order matters: the file written first is
    // copied, then damaged, then replaced by a link and finally removed.
    void accountFiles()
    {
        QTemporaryDir home;
        // Does not exist yet; write() has to create it, and the mode check below covers the folder
        // it made.
        const QString folder = home.filePath(QStringLiteral("cache/larkboard"));
        const AccountCache cache(folder);
        const AccountCache::Account alice{QStringLiteral("demo-larkboard"), QStringLiteral("uid-alice")};
        const AccountCache::Account bob{QStringLiteral("demo-larkboard"), QStringLiteral("uid-bob")};
        const AccountCache::Account otherProject{QStringLiteral("other-project"), QStringLiteral("uid-alice")};
        const QJsonObject content{{QStringLiteral("targetReached"), QJsonArray{QStringLiteral("LarkS|2026-51|50")}}};

        QVERIFY(!cache.read(QStringLiteral("notices"), alice, 1));
        // write() returns an optional error, so nullopt means success.
        QCOMPARE(cache.write(QStringLiteral("notices"), alice, 1, content), std::nullopt);
        QCOMPARE(cache.read(QStringLiteral("notices"), alice, 1), content);
        // Another account, another project, another format: not this file's reader.
        QVERIFY(!cache.read(QStringLiteral("notices"), bob, 1));
        QVERIFY(!cache.read(QStringLiteral("notices"), otherProject, 1));
        QVERIFY(!cache.read(QStringLiteral("notices"), alice, 2));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(cache.filePath(QStringLiteral("notices"), alice)), mode_t(0600));

        // A file that names another account under this one's name (copied over, say) is not read.
        QVERIFY(QFile::copy(cache.filePath(QStringLiteral("notices"), alice),
                            cache.filePath(QStringLiteral("notices"), bob)));
        QVERIFY(!cache.read(QStringLiteral("notices"), bob, 1));

        // Damaged files are absent.
        for (const QByteArray &damaged : {QByteArray("{\"format\":1,"), QByteArray("[]"), QByteArray("\xff\xfe"),
                                          QByteArray("{\"format\":1,\"project\":\"demo-larkboard\",\"user\":"
                                                     "\"uid-alice\",\"content\":[1]}")}) {
            // The cases are JSON cut off midway, an array at the root, bytes that are not UTF-8,
            // and a correct header whose content is an array where an object is needed. Truncating
            // keeps the tail of a longer case from surviving into the next.
            QFile file(cache.filePath(QStringLiteral("notices"), alice));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            file.close();
            QVERIFY2(!cache.read(QStringLiteral("notices"), alice, 1), damaged.constData());
        }

        // A link planted where the file goes is replaced, not written through.
        const QString victim = home.filePath(QStringLiteral("victim"));
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        victimFile.write("keep");
        victimFile.close();
        const QString path = cache.filePath(QStringLiteral("notices"), alice);
        // QFile::link() fails if the name is taken, so the damaged file has to go first.
        QFile::remove(path);
        QVERIFY(QFile::link(victim, path));
        QCOMPARE(cache.write(QStringLiteral("notices"), alice, 1, content), std::nullopt);
        // The target still holding "keep", together with the content being readable at the path,
        // shows that the link itself was replaced.
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), QByteArray("keep"));
        QCOMPARE(cache.read(QStringLiteral("notices"), alice, 1), content);

        cache.remove(QStringLiteral("notices"), alice);
        QVERIFY(!QFile::exists(path));
    }

    void cacheFolderFollowsTheBaseDirectorySpecification()
    {
        // Starts empty instead of from the process environment, so the user's own settings can't
        // change the results.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
        QCOMPARE(AccountCache::defaultFolder(env), QStringLiteral("/home/u/.cache/larkboard"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/var/cache/u"));
        QCOMPARE(AccountCache::defaultFolder(env), QStringLiteral("/var/cache/u/larkboard"));
        // A relative base is invalid and ignored.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("relative/cache"));
        QCOMPARE(AccountCache::defaultFolder(env), QStringLiteral("/home/u/.cache/larkboard"));
    }
};

QTEST_GUILESS_MAIN(TestTargetReached)
#include "tst_targetreached.moc"
