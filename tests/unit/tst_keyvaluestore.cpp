/*
 * Tests the JSON key-value store against real files in temporary folders, and with it the atomic
 * file write that the store, the settings form and the autostart entry share. The store is opened
 * first, then changed in memory at once, while the file follows later; a case must call
 * waitForWrites or destroy the store before it looks at the file. Helpers read content, mode and
 * folder entries straight from the file system, so the checks do not depend on the store's own
 * view. Other cases put obstacles in the way: unparsable files, loose modes, planted links, two
 * writers at once and a vanished folder.
 */
#include "ConsoleCapture.h"
#include "app/Autostart.h"
#include "app/PlatformReports.h"
#include "app/SettingsForm.h"
#include "platform/KeyValueStore.h"

#include <QtTest>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace larkboard;
using larkboard::test::ConsoleCapture;

namespace {

// A file that cannot be opened gives the marker "<missing>", which keeps it distinct from an empty
// file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// goes on. The file is closed when it goes out of scope, so the bytes are on disk for the next
// reader.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Content that is not a JSON object comes back as an empty object, so compare with a non-empty one
// to prove that a file was written.
QJsonObject fileObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// lstat: what is at the path itself, a link included.
struct stat statOf(const QString &path)
{
    struct stat info
    {
    };
    // Mode 0 for a missing path makes the later checks for a regular file and for 0600 fail
    // instead of reading leftover values.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// What the three users of the atomic write leave in a folder: the names beside their file.
QStringList folderEntries(const QString &folder)
{
    // Hidden and System are needed to see everything: without System, a link whose target is
    // missing would not be listed. Sorting by name fixes the order for comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

enum class Writer { Store, SettingsForm, Autostart };
enum class Planted { LinkToVictim, DanglingLink, LeftoverFile, LinkToFolder };

} // namespace

Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Planted)

namespace {

} // namespace

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void openWithoutFileWritesEmptyObject()
    {
        QTemporaryDir dir;
        // The Documents folder does not exist yet, so open has to create it as well as the file.
        const QString path = dir.filePath(QStringLiteral("Documents/larkboard.json"));
        KeyValueStore store(path);
        // open returns an error text, or nothing on success, which is why success is tested with a
        // negation.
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
        // A file with no content, or with white space only, opens as an empty object and is not
        // treated as damaged.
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
        // This row and the next are valid JSON, but the store accepts only an object at the top
        // level.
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
        // The message must name the file, so that the user can find the one to repair.
        QVERIFY2(error->contains(path), qPrintable(*error));
        QCOMPARE(readFile(path), content);
    }

    // Whom the user signs in as is nobody else's business: the file is created for its owner only,
    // a rewrite never loosens it, and a stricter mode the user chose stays.
    void fileModeIsPrivate_data()
    {
        QTest::addColumn<int>("existingMode"); // -1: no file before the start
        QTest::addColumn<int>("expectedMode");
        // The expected mode is the old mode with all but the owner's read and write bits removed:
        // 0644 and 0640 become 0600, while 0400 stays 0400. A new file gets 0600.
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
        // The umask belongs to the whole process. The guard puts it back even when a failed check
        // returns early, so later cases are not affected.
        auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        if (existingMode >= 0) {
            writeFile(path, QByteArrayLiteral("{}"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(existingMode)) == 0);
        }
        KeyValueStore store(path);
        QVERIFY(!store.open());
        // Gives the permission bits, including the set-id and sticky bits, or -1 when there is no
        // file, which matches no expected mode.
        const auto modeOf = [&path] {
            struct stat info
            {
            };
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        // Only a new file has its final mode right after open. An existing one is not rewritten by
        // opening, so its mode is first checked after a write.
        if (existingMode < 0)
            QCOMPARE(modeOf(), expectedMode);
        // This succeeds for the 0400 row too: putting a new file in place by rename needs write
        // permission on the folder, not on the old file.
        store.write(QStringLiteral("userName"), QStringLiteral("sales@larkboard.test"));
        store.waitForWrites();
        QCOMPARE(modeOf(), expectedMode);
        // The second write replaces the file that the first one made, which shows that the mode
        // survives from one rewrite to the next.
        store.write(QStringLiteral("userName"), QStringLiteral("chief@larkboard.test"));
        store.waitForWrites();
        QCOMPARE(modeOf(), expectedMode);
        QCOMPARE(fileObject(path), (QJsonObject{{"userName", "chief@larkboard.test"}}));
    }

    void unreadableFileIsAnError()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        // A folder cannot be read as a file by anybody, whereas a file without read permission
        // would still open when the tests run as root.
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
        // Removing a key that is not there must neither fail nor disturb the other entries.
        store.remove(QStringLiteral("missing"));
        // Writing happens after write and remove have returned, so the file may be compared only
        // once this call has come back.
        store.waitForWrites();
        QCOMPARE(fileObject(path), (QJsonObject{{"userName", "sales@larkboard.test"}, {"count", 7}}));

        store.remove(QStringLiteral("userName"));
        store.waitForWrites();
        QCOMPARE(fileObject(path), (QJsonObject{{"count", 7}}));
        // Nothing but the file itself may remain: no temporary is left behind.
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("larkboard.json")});
    }

    void lastOfManyWritesHoldsTheLatestObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.json"));
        {
            KeyValueStore store(path);
            QVERIFY(!store.open());
            // The values run from 0 to 499, so the file must end with 499. An older write
            // finishing last would leave a smaller number.
            for (int i = 0; i < 500; ++i)
                store.write(QStringLiteral("counter"), i);
            // Destroying the store finishes what it was asked to write.
        }
        QCOMPARE(fileObject(path), (QJsonObject{{"counter", 499}}));

        KeyValueStore reopened(path);
        QVERIFY(!reopened.open());
        QCOMPARE(reopened.read(QStringLiteral("counter")).toInt(), 499);
    }

    // Something already at `<file>.tmp` (a link planted by another user of a shared folder, what a
    // crashed older version left) is never opened: a victim a link points to keeps its content, and
    // the file written is a regular file of its own with the private mode. For each of the three
    // writers that go through the atomic write.
    void plantedTemporaryIsNeverOpened_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<Planted>("planted");
        const QList<QPair<const char *, Writer>> writers{
            {"store", Writer::Store}, {"settings form", Writer::SettingsForm}, {"autostart", Writer::Autostart}};
        const QList<QPair<const char *, Planted>> planted{{"link to a victim", Planted::LinkToVictim},
                                                          {"dangling link", Planted::DanglingLink},
                                                          {"leftover file", Planted::LeftoverFile},
                                                          {"link to a folder", Planted::LinkToFolder}};
        // Pairs each writer with each obstacle, 3 times 4, for 12 rows.
        for (const auto &[writerName, writer] : writers)
            for (const auto &[plantedName, kind] : planted)
                QTest::addRow("%s, %s", writerName, plantedName) << writer << kind;
    }

    void plantedTemporaryIsNeverOpened()
    {
        QFETCH(Writer, writer);
        QFETCH(Planted, planted);
        // With this mask an ordinary new file would get 0644, so the 0600 expected at the end
        // shows that the writer sets the mode itself.
        const mode_t previousMask = ::umask(022);
        auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("home/folder"));
        QVERIFY(QDir().mkpath(folder));
        QString path;
        switch (writer) {
        case Writer::Store:
            path = folder + QStringLiteral("/larkboard.json");
            break;
        case Writer::SettingsForm:
            path = folder + QStringLiteral("/larkboard.conf");
            break;
        case Writer::Autostart:
            path = folder + QStringLiteral("/autostart/larkboard.desktop");
            // The writer's folder must exist before the test can plant anything in it.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/autostart")));
            break;
        }

        // The victim lives elsewhere, as another of the user's files would.
        const QString victim = dir.filePath(QStringLiteral("victim"));
        const QByteArray victimContent = QByteArrayLiteral("the user's own file\n");
        writeFile(victim, victimContent);
        // A known mode, set explicitly, so that a change of permissions made through the link
        // would show up later.
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        const QString victimFolder = dir.filePath(QStringLiteral("victim-folder"));
        QVERIFY(QDir().mkpath(victimFolder));
        const QString planting = path + QStringLiteral(".tmp");
        switch (planted) {
        case Planted::LinkToVictim:
            QVERIFY(QFile::link(victim, planting));
            break;
        case Planted::DanglingLink:
            // Opening this link for writing in the usual way would create the file it names.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), planting));
            break;
        case Planted::LeftoverFile:
            writeFile(planting, QByteArrayLiteral("half a file"));
            break;
        case Planted::LinkToFolder:
            // The folder behind this link is checked for being empty afterwards, in case a writer
            // puts its temporary inside it.
            QVERIFY(QFile::link(victimFolder, planting));
            break;
        }
        // Describes the planted entry itself and not its target, as the basis for the comparison
        // after the write.
        const struct stat plantedBefore = statOf(planting);

        QByteArray expectedStart;
        switch (writer) {
        case Writer::Store: {
            KeyValueStore store(path);
            // The file does not exist yet, so open already writes an empty object past the planted
            // entry, and the write below does so a second time.
            QVERIFY(!store.open());
            store.write(QStringLiteral("userName"), QStringLiteral("chief@larkboard.test"));
            store.waitForWrites();
            QCOMPARE(fileObject(path), (QJsonObject{{"userName", "chief@larkboard.test"}}));
            break;
        }
        case Writer::SettingsForm: {
            SettingsForm form(path, {});
            // The fields are filled in before save, which returns false and leaves its reason in
            // saveError when it does not succeed.
            form.field(QStringLiteral("firebase/apiKey"))->setValue(QString(39, u'a'));
            form.field(QStringLiteral("firebase/projectId"))->setValue(QStringLiteral("demo-larkboard"));
            form.field(QStringLiteral("products/larkDocument"))->setValue(QStringLiteral("AbCdEfGhIjKlMnOpQrSt"));
            form.field(QStringLiteral("products/larkSDocument"))->setValue(QStringLiteral("0123456789abcdefghij"));
            form.field(QStringLiteral("sales/host"))->setValue(QStringLiteral("sales.example.com"));
            form.field(QStringLiteral("sales/token"))->setValue(QString(512, u'T'));
            form.field(QStringLiteral("ui/avatarUrl"))->setValue(QStringLiteral("https://cdn.example.com/a.jpg"));
            QVERIFY2(form.save(), qPrintable(form.saveError()));
            // Looks for the whole 512-character value, so a shortened file would not pass.
            QVERIFY(readFile(path).contains(QString(512, u'T').toUtf8()));
            break;
        }
        case Writer::Autostart: {
            QProcessEnvironment env;
            // The environment is passed in as an object, which points the autostart entry into the
            // test's folder without touching the environment of the test process.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
            const AutostartOutcome outcome = setAutostart(true, env, QStringLiteral("/usr/bin/larkboard"), {});
            QVERIFY2(outcome.exitStatus == 0, qPrintable(outcome.message));
            QVERIFY(readFile(path).startsWith("[Desktop Entry]\n"));
            break;
        }
        }

        QCOMPARE(readFile(victim), victimContent);
        QCOMPARE(statOf(victim).st_mode & 07777, mode_t(0644));
        QCOMPARE(folderEntries(victimFolder), QStringList());
        const struct stat written = statOf(path);
        // statOf does not follow links, so a link moved into place would show here as a link even
        // if its target were a regular file.
        QVERIFY2(S_ISREG(written.st_mode), "the file written is a regular file, not the planted link");
        QCOMPARE(written.st_mode & 07777, mode_t(0600));
        // What was planted is left as it was, and nothing else is left beside the file.
        const struct stat plantedAfter = statOf(planting);
        // A different inode would mean that the planted entry had been removed and made again; the
        // mode tells whether it is still the same kind of entry.
        QCOMPARE(plantedAfter.st_ino, plantedBefore.st_ino);
        QCOMPARE(plantedAfter.st_mode, plantedBefore.st_mode);
        const QString name = QFileInfo(path).fileName();
        QCOMPARE(folderEntries(QFileInfo(path).absolutePath()), (QStringList{name, name + QStringLiteral(".tmp")}));
    }

    // Two programs saving the same file at once (two first-run windows, say): each rename puts a
    // whole file in place, so the file ends as one of the two, never a mix or a cut.
    void concurrentWritersEachLeaveACompleteFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("larkboard.conf"));
        // The two contents differ in both bytes and length, 1048576 against 524292, so a cut or
        // mixed file equals neither of them.
        const QByteArray first(1 << 20, 'a');
        const QByteArray second = QByteArray(1 << 19, 'b') + QByteArrayLiteral("end\n");
        // Worker threads only count their failures here, and the main thread does the checking
        // after both have ended. The counters are atomic because both threads raise them.
        std::atomic<int> failures{0};
        std::atomic<int> finished{0};
        const auto writeMany = [&path, &failures, &finished](const QByteArray &bytes) {
            for (int i = 0; i < 40; ++i) {
                // The write returns an error that tests true, so entering this branch means that
                // it failed.
                if (writeFileAtomically(path, bytes))
                    ++failures;
            }
            ++finished;
        };
        std::thread one(writeMany, first);
        std::thread two(writeMany, second);
        // Meanwhile, what a reader sees is always one whole file.
        int partialReads = 0;
        // Bad reads are counted and not checked on the spot: a failed check would return while the
        // threads still run, and destroying a std::thread that has not been joined ends the
        // program.
        while (finished.load() < 2) {
            const QByteArray seen = readFile(path);
            // "<missing>" is allowed because the reader may look before the first rename has put a
            // file in place.
            if (seen != "<missing>" && seen != first && seen != second)
                ++partialReads;
        }
        one.join();
        two.join();
        QCOMPARE(partialReads, 0);
        QCOMPARE(failures.load(), 0);
        const QByteArray result = readFile(path);
        QVERIFY(result == first || result == second);
        QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("larkboard.conf")});
    }

    void failedWriteIsReportedAndMemoryKeepsTheChange()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("docs"));
        const QString path = folder + QStringLiteral("/larkboard.json");
        KeyValueStore store(path);
        // Connects the store's failure signal to the console. It is set up before the write that
        // is going to fail.
        reportStoreWriteFailures(store);
        QVERIFY(!store.open());
        // open created this folder, and removing it afterwards leaves the store with a path that
        // can no longer be written.
        QVERIFY(QDir(folder).removeRecursively());

        ConsoleCapture console;
        QSignalSpy failed(&store, &KeyValueStore::writeFailed);
        store.write(QStringLiteral("userName"), QStringLiteral("x@y.z"));
        // Runs the event loop for up to 5 seconds until the failure is signalled, since write
        // itself returns before the file is attempted.
        QVERIFY(failed.wait(5000));
        // The change stays in memory although it never reached the disk.
        QCOMPARE(store.read(QStringLiteral("userName")).toString(), QStringLiteral("x@y.z"));
        QCOMPARE(console.lines.size(), 1);
        QVERIFY(console.lines.constFirst().startsWith(QStringLiteral("store write failed: ")));
    }
};

// Creates a QCoreApplication without a display, which gives the case that waits for a signal its
// event loop. The moc output included below belongs to the Q_OBJECT class defined in this source
// file.
QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_keyvaluestore.moc"
