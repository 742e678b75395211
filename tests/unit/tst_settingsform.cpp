/*
 * Checks that the settings form and start-up agree on one INI file: what it must hold, how a bad
 * value is reported, and what is on disk after a save. Test files are mostly made from a valid key
 * list with some keys altered, written out as INI text and passed to the start-up reader, the form
 * or both. What the start-up reader returns then serves as the expected answer for the form. Each
 * test works in a temporary folder of its own, and an empty environment is passed wherever outside
 * variables must not affect the result.
 */
#include "Edits.h"
#include "app/SettingsFile.h"
#include "app/SettingsForm.h"
#include "runtime/Settings.h"

#include <QtTest>

#include <sys/stat.h>

using namespace larkboard;
using test::with;

namespace {

// 512 characters is a length that is accepted; the row with 511 below is refused.
const QString kToken = QString(512, u'T');

// Holds just the seven required keys, so a file made from it loads while the optional keys fall
// back to defaults. Keys of one section must stay adjacent, because iniOf() opens a new header
// whenever the section changes.
const QList<QPair<QString, QString>> kValid{{"firebase/apiKey", QString(39, u'a')},
                                            {"firebase/projectId", "demo-larkboard"},
                                            {"products/larkDocument", "AbCdEfGhIjKlMnOpQrSt"},
                                            {"products/larkSDocument", "0123456789abcdefghij"},
                                            {"sales/host", "sales.example.com"},
                                            {"sales/token", kToken},
                                            {"ui/avatarUrl", "https://cdn.example.com/avatar.jpg"}};

// Truncates, so a test can rewrite the same path, and returns the path so that the call can be
// nested inside another. The permissions are set explicitly after writing, which makes the final
// mode independent of the process umask.
QString writeFile(const QString &path, const QByteArray &text,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return path;
}

// Opened without the Text flag, so "\r\n" reaches the comparisons unchanged. A file that can't be
// opened gives an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Turns "sales/host" and "sales/token" into one "[sales]" header followed by "host=..." and
// "token=...". Values go out raw, with no quoting or escaping, so this suits only values that INI
// syntax leaves alone.
QByteArray iniOf(const QList<QPair<QString, QString>> &keys)
{
    QByteArray text;
    QString section;
    for (const auto &[key, value] : keys) {
        if (key.section(u'/', 0, 0) != section) {
            section = key.section(u'/', 0, 0);
            text += '[' + section.toUtf8() + "]\n";
        }
        // Takes everything after the first slash, so a key with further slashes would keep them in
        // its name.
        text += key.section(u'/', 1).toUtf8() + '=' + value.toUtf8() + '\n';
    }
    return text;
}

// Follows symbolic links, and masks off the file type bits: a regular file's 0100600 comes back as
// 0600.
mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed stat() yields mode 0 and not stack garbage. The word struct is
    // required because a function of the same name hides the type.
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after.
class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    void absentFileListsEveryRequiredKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none/larkboard.conf"));
        QStringList keys;
        const QList<SettingsError> problems = Settings::problems(path, {});
        // Guards first() below, which must not be called on an empty list; a failed QVERIFY leaves
        // the test at once.
        QVERIFY(!problems.isEmpty());
        QCOMPARE(problems.first().problem, QStringLiteral("does not exist"));
        // The first entry concerns the file itself, so the per-key entries start at index 1.
        for (const SettingsError &problem : problems.mid(1)) {
            QCOMPARE(problem.file, path);
            QCOMPARE(problem.problem, QStringLiteral("is missing"));
            QVERIFY(!problem.expected.isEmpty());
            keys << problem.key;
        }
        // Compared in order, so this list also fixes the order in which missing keys are reported.
        const QStringList required{
            "firebase/apiKey", "firebase/projectId", "products/larkDocument", "products/larkSDocument",
            "sales/host",      "sales/token",        "ui/avatarUrl"};
        QCOMPARE(keys, required);

        // The environment's token stands in for the file's.
        QProcessEnvironment env;
        env.insert(QStringLiteral("LARKBOARD_SALES_TOKEN"), QString(512, u'e'));
        QStringList withEnvironment;
        for (const SettingsError &problem : Settings::problems(path, env).mid(1))
            withEnvironment << problem.key;
        QVERIFY(!withEnvironment.contains(QStringLiteral("sales/token")));
        // Together with the check above, this shows that the variable removes the token's entry
        // and no other: 7 - 1 = 6.
        QCOMPARE(withEnvironment.size(), required.size() - 1);
    }

    // Mixes malformed, missing and environment faults to show that checking goes on past the first
    // one, while load() returns only that first one.
    void problemsNameEveryBadKeyAndLoadReportsTheFirst()
    {
        QTemporaryDir dir;
        auto keys = with(kValid, "firebase/projectId", "Not A Project");
        keys = with(keys, "sales/port", "99999");
        keys.removeIf([](const auto &pair) { return pair.first == u"ui/avatarUrl"; });
        const QString path = writeFile(dir.filePath(QStringLiteral("l.conf")), iniOf(keys));
        QProcessEnvironment env;
        env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), QStringLiteral("nohostport"));

        const QList<SettingsError> problems = Settings::problems(path, env);
        QStringList seen;
        for (const SettingsError &problem : problems)
            seen << problem.key + u' ' + problem.problem;
        // Problems follow key order, not kind: a missing key comes after two malformed ones, and
        // the environment's fault comes last.
        QCOMPARE(seen,
                 QStringList({"firebase/projectId is malformed", "sales/port is malformed", "ui/avatarUrl is missing",
                              "FIRESTORE_EMULATOR_HOST is malformed"}));
        const auto loaded = Settings::load(path, env);
        QVERIFY(std::holds_alternative<SettingsError>(loaded));
        QCOMPARE(std::get<SettingsError>(loaded).message(), problems.first().message());

        // The same path is overwritten with the valid keys, and the environment is now empty, so
        // neither earlier source of faults remains.
        QVERIFY(Settings::problems(writeFile(path, iniOf(kValid)), {}).isEmpty());
    }

    // The form's message for a value is start-up's message for the same value in the file.
    void formChecksWithStartUpsRules_data()
    {
        // The column names must match the names given to QFETCH. Several rows sit one step outside
        // a limit: 38 characters where 39 pass, 21 where 20 pass, 511 where 512 pass.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("api key short") << "firebase/apiKey" << QString(38, u'a');
        QTest::newRow("api key empty") << "firebase/apiKey"
                                       << "";
        QTest::newRow("project upper") << "firebase/projectId"
                                       << "Demo-Larkboard";
        QTest::newRow("document 21") << "products/larkSDocument" << QString(21, u'b');
        QTest::newRow("prefix 4") << "access/adminPrefix"
                                  << "boss";
        QTest::newRow("host path") << "sales/host"
                                   << "evil.com/x";
        QTest::newRow("port zero") << "sales/port"
                                   << "0";
        QTest::newRow("scheme ftp") << "sales/scheme"
                                    << "ftp";
        QTest::newRow("token 511") << "sales/token" << QString(511, u'T');
        QTest::newRow("token missing") << "sales/token"
                                       << "";
        QTest::newRow("avatar http") << "ui/avatarUrl"
                                     << "http://cdn.example.com/a.jpg";
        QTest::newRow("renderer opengl") << "ui/renderer"
                                         << "opengl";
        QTest::newRow("proxy without a port") << "network/proxy"
                                              << "http://proxy.corp";
        // The "accepted" rows exercise the branch without an error. Their names decide nothing:
        // the expected verdict comes from Settings::load().
        QTest::newRow("accepted port") << "sales/port"
                                       << "443";
        QTest::newRow("accepted host ip") << "sales/host"
                                          << "10.0.0.7";
        QTest::newRow("accepted renderer") << "ui/renderer"
                                           << "software";
    }

    void formChecksWithStartUpsRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath(QStringLiteral("l.conf")), iniOf(with(kValid, key, value)));
        const auto loaded = Settings::load(path, {});

        SettingsForm form(path, {});
        SettingsField *field = form.field(key);
        QVERIFY(field);
        if (!value.isEmpty())
            QCOMPARE(field->value(), value);
        // One bad key is enough to make the whole form invalid, since every other key comes from
        // the valid list.
        if (auto *error = std::get_if<SettingsError>(&loaded)) {
            QVERIFY(!field->problem().isEmpty());
            QCOMPARE(field->problem(), error->localized());
            QVERIFY(field->problem().contains(key));
            QVERIFY(!form.valid());
        } else {
            QCOMPARE(field->problem(), QString());
            QVERIFY(form.valid());
        }

        // Typed into a valid form, the value gives the same verdict.
        const QString validPath = writeFile(dir.filePath(QStringLiteral("v.conf")), iniOf(kValid));
        SettingsForm typed(validPath, {});
        QVERIFY(typed.valid());
        // Attached before the value is set, so that it counts only what this one edit causes.
        QSignalSpy validity(&typed, &SettingsForm::validChanged);
        typed.field(key)->setValue(value);
        QCOMPARE(typed.field(key)->problem(), field->problem());
        // The signal marks a change of verdict, not every edit: "ftp" as the scheme turns a valid
        // form invalid and gives 1, while "443" as the port leaves it valid and gives 0.
        QCOMPARE(validity.count(), std::holds_alternative<SettingsError>(loaded) ? 1 : 0);
    }

    void formStartsFromTheFileAndTheDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("absent.conf"));
        SettingsForm empty(path, {});
        QStringList keys;
        // The list holds plain QObject pointers, and the cast is unchecked, so this relies on each
        // one being a SettingsField.
        for (QObject *object : empty.fields())
            keys << static_cast<SettingsField *>(object)->key();
        // A section's keys side by side: the form opens each section under one heading.
        QCOMPARE(keys,
                 QStringList({"firebase/apiKey", "firebase/projectId", "products/larkDocument",
                              "products/larkSDocument", "access/adminPrefix", "sales/host", "sales/port",
                              "sales/scheme", "sales/token", "ui/avatarUrl", "ui/renderer", "ui/screen",
                              "network/proxy", "notify/targetReached", "notify/connection", "cache/lastFigures"}));
        QCOMPARE(empty.field("access/adminPrefix")->value(), QStringLiteral("chief"));
        QCOMPARE(empty.field("sales/port")->value(), QStringLiteral("8080"));
        QCOMPARE(empty.field("sales/scheme")->value(), QStringLiteral("http"));
        QCOMPARE(empty.field("ui/renderer")->value(), QStringLiteral("auto"));
        QCOMPARE(empty.field("ui/renderer")->choices(), QStringList({"auto", "hardware", "software"}));
        // Without a toolkit no screen is known: the primary one is offered alone.
        QCOMPARE(empty.field("ui/screen")->value(), QStringLiteral("primary"));
        QCOMPARE(empty.field("ui/screen")->choices(), QStringList({"primary"}));
        QCOMPARE(empty.field("network/proxy")->value(), QStringLiteral("system"));
        for (const char *key : {"notify/targetReached", "notify/connection", "cache/lastFigures"}) {
            QCOMPARE(empty.field(key)->value(), QStringLiteral("true"));
            QCOMPARE(empty.field(key)->choices(), QStringList({"true", "false"}));
        }
        // Every field says in the form's language what it must hold.
        for (QObject *object : empty.fields()) {
            const auto *field = static_cast<SettingsField *>(object);
            // The opening word and its space take 4 characters, so a size above 8 demands at least
            // 5 more of actual text. The key is printed on failure to tell which field fell short.
            QVERIFY2(field->hint().startsWith(QStringLiteral("Cần ")) && field->hint().size() > 8,
                     qPrintable(field->key()));
        }
        QCOMPARE(empty.field("firebase/apiKey")->value(), QString());
        QVERIFY(empty.field("firebase/apiKey")->secret() && empty.field("sales/token")->secret());
        QVERIFY(!empty.field("sales/host")->secret());
        // Defaults fill only the optional keys; the required ones are still empty, which keeps the
        // form invalid.
        QVERIFY(!empty.valid());

        writeFile(path, iniOf(with(kValid, "sales/port", "9443")));
        SettingsForm filled(path, {});
        // The file's value wins over the default of 8080 seen above.
        QCOMPARE(filled.field("sales/port")->value(), QStringLiteral("9443"));
        QCOMPARE(filled.field("sales/token")->value(), kToken);
        QVERIFY(filled.valid());
    }

    // The starting file combines comments, an unknown key and section, a duplicate key and both
    // kinds of line ending, so one save has to cope with all of them.
    void savingKeepsCommentsAndUnknownKeysAndReadsBack()
    {
        QTemporaryDir dir;
        const QByteArray original = "; written by the operator\n"
                                    "[firebase]\n"
                                    "# the old key, replaced\n"
                                    "apiKey = short\n"
                                    "custom=kept ; with its own comment\n"
                                    "\n"
                                    "[sales]\r\n"
                                    "host=old.example.com\r\n"
                                    "host=older.example.com\r\n"
                                    "\n"
                                    "[extra]\n"
                                    "note=\"quoted, kept\"\n";
        // Starts readable by everyone (0644), so the 0600 found after saving proves that the save
        // tightened the mode.
        const QString path = writeFile(dir.filePath(QStringLiteral("l.conf")), original,
                                       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        SettingsForm form(path, {});
        // Of two lines with the same key, the last one counts.
        QCOMPARE(form.field("sales/host")->value(), QStringLiteral("older.example.com"));
        // The avatar address contains a semicolon, a comma and equals signs, characters that INI
        // readers may take for a comment, a list or a separator.
        for (const auto &[key, value] : with(kValid, "ui/avatarUrl", "https://cdn.example.com/a;b,c=d.jpg?x=1&y=2"))
            form.field(key)->setValue(value);
        form.field("sales/port")->setValue(QStringLiteral(" 9443 "));
        QVERIFY(form.valid());
        QVERIFY(form.save());

        const QByteArray written = readFile(path);
        for (const QByteArray &kept :
             {QByteArray("; written by the operator\n"), QByteArray("# the old key, replaced\n"),
              QByteArray("custom=kept ; with its own comment\n"), QByteArray("[extra]\nnote=\"quoted, kept\"\n")})
            QVERIFY2(written.contains(kept), written.constData());
        // The two old host lines collapse into one; leaving the second would let it override the
        // new value on the next read.
        QCOMPARE(written.count("host="), 1);
        // The rewritten line keeps the "\r\n" ending used in its section.
        QVERIFY2(written.contains("[sales]\r\nhost=sales.example.com\r\n"), written.constData());
        QCOMPARE(modeOf(path), mode_t(0600));

        const auto loaded = Settings::load(path, {});
        // The condition in the message is needed because std::get throws when the variant holds
        // the other type.
        QVERIFY2(
            std::holds_alternative<Settings>(loaded),
            qPrintable(std::get_if<SettingsError>(&loaded) ? std::get<SettingsError>(loaded).message() : QString()));
        const Settings settings = std::get<Settings>(loaded);
        QCOMPARE(settings.apiKey, QString(39, u'a'));
        QCOMPARE(settings.salesPort, 9443);
        QCOMPARE(settings.salesToken, kToken);
        QCOMPARE(settings.avatarUrl.toString(QUrl::FullyEncoded),
                 QUrl(QStringLiteral("https://cdn.example.com/a;b,c=d.jpg?x=1&y=2"), QUrl::StrictMode)
                     .toString(QUrl::FullyEncoded));
        const QSettings ini(path, QSettings::IniFormat);
        // Read through QSettings as an independent parser: the quotes disappear, and the comma
        // stays part of one string.
        QCOMPARE(ini.value(QStringLiteral("extra/note")).toString(), QStringLiteral("quoted, kept"));
        // The starting file had no such key and the test never set it, so the save writes defaults
        // out explicitly.
        QCOMPARE(ini.value(QStringLiteral("ui/renderer")).toString(), QStringLiteral("auto"));
        // No temporary or backup file may be left beside the saved one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("l.conf")});
    }

    void valuesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        // Each value after the first probes something an INI reader can alter: outer spaces,
        // separators, quotes, escapes, comment marks or non-ASCII text. For instance, "%41" must
        // not come back as "A".
        for (const char *value : {"plain", "with space", " padded ", "semi;colon", "comma,list", "equals=sign",
                                  "quote\"d", "back\\slash", "#hash", "@at", "%41", "việt"})
            QTest::newRow(value) << QString::fromUtf8(value);
    }

    void valuesReadBackAsWritten()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("l.conf"));
        // Calls the writer directly, so the form's own checks play no part. The result converts to
        // true on failure, hence the negation.
        QVERIFY(!writeSettingsFile(path, {{QStringLiteral("section/key"), value}}));
        const QSettings ini(path, QSettings::IniFormat);
        // Also catches an unquoted comma: QSettings would split it into a list, and toString() on
        // a list of two gives an empty string.
        QCOMPARE(ini.value(QStringLiteral("section/key")).toString(), value);
    }

    void fileIsCreatedPrivatelyInANewFolder()
    {
        QTemporaryDir dir;
        // Two folder levels are absent here, so the save has to create both.
        const QString path = dir.filePath(QStringLiteral("config/larkboard/larkboard.conf"));
        SettingsForm form(path, {});
        for (const auto &[key, value] : kValid)
            form.field(key)->setValue(value);
        QVERIFY(form.save());
        QCOMPARE(modeOf(path), mode_t(0600));
        QVERIFY(std::holds_alternative<Settings>(Settings::load(path, {})));

        // Through a link, the linked file is written and the link stays a link.
        const QString link = dir.filePath(QStringLiteral("link.conf"));
        QVERIFY(QFile::link(path, link));
        SettingsForm linked(link, {});
        linked.field("sales/port")->setValue(QStringLiteral("81"));
        QVERIFY(linked.save());
        // Replacing the file under the link's own name would turn the link into a regular file and
        // leave the target stale; this check and the next rule out both.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(std::get<Settings>(Settings::load(path, {})).salesPort, 81);
    }

    void refusedFormOrUnwritableFolderWritesNothing()
    {
        QTemporaryDir dir;
        const QByteArray original = iniOf(kValid);
        const QString path = writeFile(dir.filePath(QStringLiteral("l.conf")), original);
        SettingsForm form(path, {});
        // Not a number, so the form is invalid and save() must refuse before touching the file.
        form.field("sales/port")->setValue(QStringLiteral("http"));
        QVERIFY(!form.save());
        QVERIFY(!form.saveError().isEmpty());
        QCOMPARE(readFile(path), original);

        // A folder that cannot be made, whoever runs this: a file stands where it would go.
        const QString blocker = writeFile(dir.filePath(QStringLiteral("blocker")), "x");
        SettingsForm refused(blocker + QStringLiteral("/larkboard/l.conf"), {});
        // All required values are filled in, which leaves the folder as the only reason for the
        // save to fail.
        for (const auto &[key, value] : kValid)
            refused.field(key)->setValue(value);
        QVERIFY(!refused.save());
        // The message has to name the path, so that the user can see where the save was blocked.
        QVERIFY2(refused.saveError().contains(blocker), qPrintable(refused.saveError()));
        QCOMPARE(readFile(blocker), QByteArray("x"));
    }
};

// Runs on a QCoreApplication with no display, which is why the screen field can offer only the
// primary one. The include below is needed because the Q_OBJECT class is declared in a source
// file, not a header.
QTEST_GUILESS_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
