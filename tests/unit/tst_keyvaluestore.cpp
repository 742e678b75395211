#include "ConsoleCapture.h"
#include "app/PlatformReports.h"
#include "platform/KeyValueStore.h"

#include <QtTest>

#include <sys/stat.h>

using namespace larkboard;
using larkboard::test::ConsoleCapture;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QJsonObject fileObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void openWithoutFileWritesEmptyObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Documents/larkboard.json"));
        KeyValueStore store(path);
        QVERIFY(!store.open());
        QCOMPARE(readFile(path), QByteArray("{}"));
        QVERIFY(store.object().isEmpty());
        QVERIFY(store.read(QStringLiteral("userName")).isUndefined());
    }

    void openReadsExistingContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("object") << QByteArray("{\"userName\":\"chief@larkboard.test\",\"n\":3}")
                                << QJsonObject{{"userName", "chief@larkboard.test"}, {"n", 3}};
        QTest::newRow("padded with white space") << QByteArray(" \n\t{\"a\": true}\n  ") << QJsonObject{{"a", true}};
        QTest::newRow("empty file") << QByteArray() << QJsonObject{};
        QTest::newRow("white space only") << QByteArray(" \n \r\n\t") << QJsonObject{};
        QTest::newRow("unicode") << QByteArray("{\"userName\":\"Đăng nhập\"}")
                                 << QJsonObject{{"userName", QStringLiteral("Đăng nhập")}};
    }

    void openReadsExistingContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QJsonObject, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        writeFile(path, content);
        KeyValueStore store(path);
        QVERIFY(!store.open());
        QCOMPARE(store.object(), expected);
        QCOMPARE(readFile(path), content); // opening never rewrites an existing file
    }

    void openRefusesUnparsableFileAndLeavesItAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"userName\":\"chi");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("text") << QByteArray("\"just text\"");
        QTest::newRow("garbage") << QByteArray::fromHex("0001ff");
    }

    void openRefusesUnparsableFileAndLeavesItAlone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        writeFile(path, content);
        KeyValueStore store(path);
        const auto error = store.open();
        QVERIFY(error);
        QVERIFY2(error->contains(path), qPrintable(*error));
        QCOMPARE(readFile(path), content);
    }

    // Whom the user signs in as is nobody else's business: the file is created for its owner only,
    // a rewrite never loosens it, and a stricter mode the user chose stays.
    void fileModeIsPrivate_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: no file before the start
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("new file") << -1 << 0600;
        QTest::newRow("old world-readable file") << 0644 << 0600;
        QTest::newRow("group-readable file") << 0640 << 0600;
        QTest::newRow("read-only for its owner") << 0400 << 0400;
        QTest::newRow("already private") << 0600 << 0600;
    }

    void fileModeIsPrivate()
    {
        QFETCH(int, existingMode);
        QFETCH(int, expectedMode);
        const mode_t previousMask = ::umask(0); // the mode must not depend on the caller's umask
        auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        if (existingMode >= 0) {
            writeFile(path, QByteArrayLiteral("{}"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(existingMode)) == 0);
        }
        KeyValueStore store(path);
        QVERIFY(!store.open());
        const auto modeOf = [&path] {
            struct stat info
            {
            };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        if (existingMode < 0)
            QCOMPARE(modeOf(), expectedMode);
        store.write(QStringLiteral("userName"), QStringLiteral("sales@larkboard.test"));
        store.waitForWrites();
        QCOMPARE(modeOf(), expectedMode);
        store.write(QStringLiteral("userName"), QStringLiteral("chief@larkboard.test"));
        store.waitForWrites();
        QCOMPARE(modeOf(), expectedMode);
        QCOMPARE(fileObject(path), (QJsonObject{{"userName", "chief@larkboard.test"}}));
    }

    void unreadableFileIsAnError()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        KeyValueStore store(path);
        const auto error = store.open();
        QVERIFY(error);
        QVERIFY2(error->contains(path), qPrintable(*error));
    }

    void writesAndRemovalsReachTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        KeyValueStore store(path);
        QVERIFY(!store.open());

        store.write(QStringLiteral("userName"), QStringLiteral("sales@larkboard.test"));
        // In memory at once, before the file is written.
        QCOMPARE(store.read(QStringLiteral("userName")).toString(), QStringLiteral("sales@larkboard.test"));
        store.write(QStringLiteral("count"), 7);
        store.remove(QStringLiteral("missing"));
        store.waitForWrites();
        QCOMPARE(fileObject(path), (QJsonObject{{"userName", "sales@larkboard.test"}, {"count", 7}}));

        store.remove(QStringLiteral("userName"));
        store.waitForWrites();
        QCOMPARE(fileObject(path), (QJsonObject{{"count", 7}}));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void lastOfManyWritesHoldsTheLatestObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        {
            KeyValueStore store(path);
            QVERIFY(!store.open());
            for (int i = 0; i < 500; ++i)
                store.write(QStringLiteral("counter"), i);
            // Destroying the store finishes what it was asked to write.
        }
        QCOMPARE(fileObject(path), (QJsonObject{{"counter", 499}}));

        KeyValueStore reopened(path);
        QVERIFY(!reopened.open());
        QCOMPARE(reopened.read(QStringLiteral("counter")).toInt(), 499);
    }

    void failedWriteIsReportedAndMemoryKeepsTheChange()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("docs"));
        const QString path = folder + QStringLiteral("/larkboard.json");
        KeyValueStore store(path);
        reportStoreWriteFailures(store);
        QVERIFY(!store.open());
        QVERIFY(QDir(folder).removeRecursively());

        ConsoleCapture console;
        QSignalSpy failed(&store, &KeyValueStore::writeFailed);
        store.write(QStringLiteral("userName"), QStringLiteral("x@y.z"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(store.read(QStringLiteral("userName")).toString(), QStringLiteral("x@y.z"));
        QCOMPARE(console.lines.size(), 1);
        QVERIFY(console.lines.constFirst().startsWith(QStringLiteral("store write failed: ")));
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_keyvaluestore.moc"
