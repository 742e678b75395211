/*
 * Exercises how Settings::load turns a configuration file and an environment into either a
 * Settings or a SettingsError, how resolvePath ranks the places a path can come from, and whether
 * the deployed Firestore rules match the default admin prefix. The loading tests start from one
 * valid set of keys, change it where needed, write it as an INI file into a temporary directory
 * and pass its path to load. The environment is handed in explicitly as well, so variables of the
 * machine running the tests do not leak into the results. The rules test stands apart: it runs a
 * Python script and compares files.
 */
#include "Edits.h"
#include "runtime/Settings.h"

#include <QtTest>

using namespace larkboard;

namespace {

// 512 characters is the length load accepts; the refusal rows show that 511 is too short. The
// single repeated letter also lets those rows detect a leaked token by looking for a run of 20.
const QString kToken = QString(512, u'T');

using Keys = test::SettingsTexts;
using test::with;
using test::without;

// The baseline that load accepts. Optional keys such as sales/port, ui/renderer and
// access/adminPrefix are left out on purpose, so validFileWithDefaults sees their defaults; adding
// one here would hide its default from that test.
Keys validKeys()
{
    // Exactly 39 characters: the refusal rows show that 38 and 40 both fail.
    return {{"firebase/apiKey", QString(39, u'a')},
            {"firebase/projectId", "demo-larkboard"},
            {"products/larkDocument", "AbCdEfGhIjKlMnOpQrSt"},
            {"products/larkSDocument", "0123456789abcdefghij"},
            {"sales/host", "sales.example.com"},
            {"sales/token", kToken},
            {"ui/avatarUrl", "https://cdn.example.com/avatar.jpg"}};
}

// Returns the path of the written file. The name is fixed, so a second call with the same
// directory replaces the first file. The permissions default to the owner alone, because load
// refuses a file that holds the token and that others can read.
QString writeIni(const QTemporaryDir &dir, const Keys &keys,
                 QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    // Written by hand, grouped by section, as a person would write the file.
    QMap<QString, QStringList> sections;
    // A key splits at its first slash: "sales/host" becomes the line "host=..." under [sales].
    // Collecting by section first means each header is written once, whatever the order of the
    // keys.
    for (const auto &[key, value] : keys)
        sections[key.section(u'/', 0, 0)] << key.section(u'/', 1) + u'=' + value;
    QString text;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        text += u'[' + it.key() + QStringLiteral("]\n") + it.value().join(u'\n') + u'\n';
    const QString path = dir.filePath(QStringLiteral("larkboard.conf"));
    QFile file(path);
    // Truncating matters when a directory is used twice: a shorter second file would otherwise
    // keep the tail of the first.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    file.close();
    // Set explicitly, since the permissions of a newly created file depend on the umask of whoever
    // runs the tests.
    file.setPermissions(permissions);
    return path;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The class has no fields, so the tests share no state and can run singly
// or in any order.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void validFileWithDefaults()
    {
        QTemporaryDir dir;
        const auto result = Settings::load(writeIni(dir, validKeys()), QProcessEnvironment());
        // Prints the reason for a refusal; going straight to std::get would only throw an
        // exception without it.
        if (const auto *error = std::get_if<SettingsError>(&result))
            QFAIL(qPrintable(error->message()));
        const Settings &settings = std::get<Settings>(result);
        QCOMPARE(settings.projectId, QStringLiteral("demo-larkboard"));
        QCOMPARE(settings.adminPrefix, QStringLiteral("chief"));
        QCOMPARE(settings.salesPort, 8080);
        QCOMPARE(settings.salesScheme, QStringLiteral("http"));
        QCOMPARE(settings.salesToken, kToken);
        QCOMPARE(settings.avatarUrl, QUrl(QStringLiteral("https://cdn.example.com/avatar.jpg")));
        // Empty because the environment passed in sets no emulator variable.
        QVERIFY(settings.authEmulatorHost.isEmpty());
        QCOMPARE(settings.renderer, RendererPreference::Auto);
        QVERIFY(settings.notifyTargetReached);
        QVERIFY(settings.notifyConnection);
        QVERIFY(settings.cacheLastFigures);
        QCOMPARE(settings.disconnectedNoticeDelay, std::chrono::milliseconds(120'000));
    }

    // The switches come from the file and the delay from an environment variable.
    // notify/connection is set to "true", which is also its default, to show that the word itself
    // is accepted.
    void noticeSwitchesAndDelay()
    {
        const QTemporaryDir dir;
        QProcessEnvironment env;
        env.insert(QStringLiteral("LARKBOARD_NOTIFY_DISCONNECTED_AFTER_MS"), QStringLiteral("1500"));
        const auto result = Settings::load(
            writeIni(dir,
                     with(with(with(validKeys(), "notify/targetReached", "false"), "notify/connection", "true"),
                          "cache/lastFigures", "false")),
            env);
        QVERIFY(std::holds_alternative<Settings>(result));
        const Settings &settings = std::get<Settings>(result);
        QVERIFY(!settings.notifyTargetReached);
        QVERIFY(settings.notifyConnection);
        QVERIFY(!settings.cacheLastFigures);
        QCOMPARE(settings.disconnectedNoticeDelay, std::chrono::milliseconds(1500));
    }

    void rendererChoices()
    {
        // A folder each: QSettings caches a file by its size and time, and "hardware" and
        // "software" written within a millisecond would look unchanged.
        for (const auto &[text, preference] :
             {std::pair{"auto", RendererPreference::Auto}, std::pair{"hardware", RendererPreference::Hardware},
              std::pair{"software", RendererPreference::Software}}) {
            const QTemporaryDir dir;
            const auto result
                = Settings::load(writeIni(dir, with(validKeys(), "ui/renderer", QString::fromLatin1(text))), {});
            // The loop has no row names, so the text tells which choice failed.
            QVERIFY2(std::holds_alternative<Settings>(result), text);
            QCOMPARE(std::get<Settings>(result).renderer, preference);
        }
    }

    void screenChoice()
    {
        // An empty value counts as "primary"; output names come through unchanged, with their case
        // and hyphen.
        for (const auto &[text, screen] : {std::pair{"", "primary"}, std::pair{"primary", "primary"},
                                           std::pair{"HDMI-1", "HDMI-1"}, std::pair{"eDP-1", "eDP-1"}}) {
            const QTemporaryDir dir;
            const auto result
                = Settings::load(writeIni(dir, with(validKeys(), "ui/screen", QString::fromLatin1(text))), {});
            QVERIFY2(std::holds_alternative<Settings>(result), text);
            QCOMPARE(std::get<Settings>(result).screen, QString::fromLatin1(screen));
        }
    }

    // Each row changes a single key of the valid set, so a refusal can only be due to that key.
    // The columns hold the file's keys, the key the message must name and words from the form it
    // must describe.
    void refusedFilesNameFileKeyAndForm_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expectedWords");

        QTest::newRow("api key missing") << without(validKeys(), "firebase/apiKey") << "firebase/apiKey"
                                         << "39 characters";
        QTest::newRow("api key 38") << with(validKeys(), "firebase/apiKey", QString(38, u'a')) << "firebase/apiKey"
                                    << "39 characters";
        QTest::newRow("api key 40") << with(validKeys(), "firebase/apiKey", QString(40, u'a')) << "firebase/apiKey"
                                    << "39 characters";
        // 38 letters and a slash make 39 characters: the length is right, so only the check of the
        // characters can refuse it.
        QTest::newRow("api key bad char")
            << with(validKeys(), "firebase/apiKey", QString(38, u'a') + u'/') << "firebase/apiKey"
            << "39 characters";
        QTest::newRow("project missing") << without(validKeys(), "firebase/projectId") << "firebase/projectId"
                                         << "project identifier";
        QTest::newRow("project with path")
            << with(validKeys(), "firebase/projectId", "demo/../x") << "firebase/projectId"
            << "project identifier";
        QTest::newRow("document 19") << with(validKeys(), "products/larkDocument", QString(19, u'a'))
                                     << "products/larkDocument"
                                     << "20 letters or digits";
        // 19 letters and a slash make the full 20 characters, so again the character decides, not
        // the length.
        QTest::newRow("document slash") << with(validKeys(), "products/larkSDocument", QString(19, u'a') + u'/')
                                        << "products/larkSDocument"
                                        << "20 letters or digits";
        QTest::newRow("second document missing")
            << without(validKeys(), "products/larkSDocument") << "products/larkSDocument"
            << "20 letters or digits";
        // Four and six characters enclose the accepted five, the length of the default "chief".
        QTest::newRow("prefix 4") << with(validKeys(), "access/adminPrefix", "chie") << "access/adminPrefix"
                                  << "exactly 5 characters";
        QTest::newRow("prefix 6") << with(validKeys(), "access/adminPrefix", "chiefs") << "access/adminPrefix"
                                  << "exactly 5 characters";
        QTest::newRow("host missing") << without(validKeys(), "sales/host") << "sales/host"
                                      << "host name";
        QTest::newRow("host with path") << with(validKeys(), "sales/host", "evil.com/x?") << "sales/host"
                                        << "host name";
        // Zero is a number but lies just below the range; the next row is no number at all. Both
        // must get the same explanation.
        QTest::newRow("port 0") << with(validKeys(), "sales/port", "0") << "sales/port"
                                << "1 to 65535";
        QTest::newRow("port text") << with(validKeys(), "sales/port", "http") << "sales/port"
                                   << "1 to 65535";
        QTest::newRow("scheme ftp") << with(validKeys(), "sales/scheme", "ftp") << "sales/scheme"
                                    << "\"https\"";
        QTest::newRow("token missing") << without(validKeys(), "sales/token") << "sales/token"
                                       << "512 characters";
        QTest::newRow("token short") << with(validKeys(), "sales/token", QString(511, u'T')) << "sales/token"
                                     << "512 characters";
        // 511 letters and an equals sign reach the full 512. In the file the first equals sign
        // ends the key, so this last one stays part of the value.
        QTest::newRow("token bad char") << with(validKeys(), "sales/token", QString(511, u'T') + u'=') << "sales/token"
                                        << "512 characters";
        QTest::newRow("avatar missing") << without(validKeys(), "ui/avatarUrl") << "ui/avatarUrl"
                                        << "https://";
        QTest::newRow("renderer unknown") << with(validKeys(), "ui/renderer", "opengl") << "ui/renderer"
                                          << "\"software\"";
        // Plain http is refused here although it is the default for sales/scheme: the two keys
        // follow different rules.
        QTest::newRow("avatar http") << with(validKeys(), "ui/avatarUrl", "http://cdn.example.com/a.jpg")
                                     << "ui/avatarUrl"
                                     << "https://";
        QTest::newRow("screen with a space") << with(validKeys(), "ui/screen", "HDMI 1") << "ui/screen"
                                             << "\"primary\" or a screen's output name";
        // Only the two literal words count. "yes" here and "0" in the next row are refused rather
        // than silently read as on or off.
        QTest::newRow("notice switch not a truth value")
            << with(validKeys(), "notify/connection", "yes") << "notify/connection"
            << "\"true\" or \"false\"";
        QTest::newRow("cache switch not a truth value")
            << with(validKeys(), "cache/lastFigures", "0") << "cache/lastFigures"
            << "\"true\" or \"false\"";
    }

    void refusedFilesNameFileKeyAndForm()
    {
        QFETCH(Keys, keys);
        QFETCH(QString, key);
        QFETCH(QString, expectedWords);
        QTemporaryDir dir;
        const QString path = writeIni(dir, keys);
        // With an empty environment no variable can stand in for a key the row has removed.
        const auto result = Settings::load(path, QProcessEnvironment());
        QVERIFY(std::holds_alternative<SettingsError>(result));
        const QString message = std::get<SettingsError>(result).message();
        QVERIFY2(message.contains(path), qPrintable(message));
        // The quotes are part of the check: the key must appear whole, not as a piece of a longer
        // word.
        QVERIFY2(message.contains(u'"' + key + u'"'), qPrintable(message));
        QVERIFY2(message.contains(expectedWords), qPrintable(message));
        // A message must never repeat a value: some are secrets.
        QVERIFY2(!message.contains(QString(20, u'T')) && !message.contains(QString(20, u'a')), qPrintable(message));
    }

    void missingOrUnreadableFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nowhere.conf"));
        const auto result = Settings::load(path, QProcessEnvironment());
        QVERIFY(std::holds_alternative<SettingsError>(result));
        QVERIFY(std::get<SettingsError>(result).message().contains(path));
    }

    void tokenInAFileOthersCanReadIsRefused()
    {
        QTemporaryDir dir;
        const QString path
            = writeIni(dir, validKeys(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const auto result = Settings::load(path, QProcessEnvironment());
        QVERIFY(std::holds_alternative<SettingsError>(result));
        const QString message = std::get<SettingsError>(result).message();
        // The message has to name both the key that makes the permissions matter and the command
        // that corrects them.
        QVERIFY2(message.contains(QStringLiteral("sales/token")) && message.contains(QStringLiteral("chmod 600")),
                 qPrintable(message));

        // Without the token in it the same file is fine: the token comes from the environment.
        const QString open = writeIni(dir, without(validKeys(), "sales/token"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // The token differs from kToken, so the comparison below proves that it came from the
        // environment.
        QProcessEnvironment env;
        env.insert(QStringLiteral("LARKBOARD_SALES_TOKEN"), QString(512, u'e'));
        const auto fromEnv = Settings::load(open, env);
        QVERIFY(std::holds_alternative<Settings>(fromEnv));
        QCOMPARE(std::get<Settings>(fromEnv).salesToken, QString(512, u'e'));
    }

    // An empty badVariable marks a row that must load; otherwise it names the variable the message
    // must mention.
    void emulatorVariables_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("firestore");
        QTest::addColumn<QString>("badVariable");
        QTest::newRow("both") << "127.0.0.1:9099"
                              << "localhost:8181"
                              << "";
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        QTest::newRow("ipv6") << "[::1]:9099"
                              << ""
                              << "";
        QTest::newRow("auth without port") << "127.0.0.1"
                                           << ""
                                           << "FIREBASE_AUTH_EMULATOR_HOST";
        QTest::newRow("firestore url") << ""
                                       << "http://127.0.0.1:8181"
                                       << "FIRESTORE_EMULATOR_HOST";
        // 70000 has the right form but exceeds 65535, the highest port.
        QTest::newRow("port too big") << ""
                                      << "127.0.0.1:70000"
                                      << "FIRESTORE_EMULATOR_HOST";
    }

    void emulatorVariables()
    {
        QFETCH(QString, auth);
        QFETCH(QString, firestore);
        QFETCH(QString, badVariable);
        QTemporaryDir dir;
        QProcessEnvironment env;
        // An empty column leaves the variable unset instead of setting it to an empty text. The
        // comparisons below then also check that an unset variable gives an empty field.
        if (!auth.isEmpty())
            env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), auth);
        if (!firestore.isEmpty())
            env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), firestore);
        const auto result = Settings::load(writeIni(dir, validKeys()), env);
        if (badVariable.isEmpty()) {
            QVERIFY(std::holds_alternative<Settings>(result));
            QCOMPARE(std::get<Settings>(result).authEmulatorHost, auth);
            QCOMPARE(std::get<Settings>(result).firestoreEmulatorHost, firestore);
        } else {
            QVERIFY(std::holds_alternative<SettingsError>(result));
            const QString message = std::get<SettingsError>(result).message();
            QVERIFY2(message.contains(badVariable) && message.contains(QStringLiteral("host:port")),
                     qPrintable(message));
        }
    }

    // Each step adds a stronger source and leaves the weaker ones in place, which proves the
    // order: the explicit argument, LARKBOARD_CONFIG, XDG_CONFIG_HOME, then .config under HOME.
    void pathResolution()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
        QCOMPARE(Settings::resolvePath({}, env), QStringLiteral("/home/u/.config/larkboard/larkboard.conf"));
        // Replaces only the /home/u/.config part; larkboard/larkboard.conf is still appended.
        // LARKBOARD_CONFIG below is taken as the whole path.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/cfg"));
        QCOMPARE(Settings::resolvePath({}, env), QStringLiteral("/cfg/larkboard/larkboard.conf"));
        env.insert(QStringLiteral("LARKBOARD_CONFIG"), QStringLiteral("/etc/lb.conf"));
        QCOMPARE(Settings::resolvePath({}, env), QStringLiteral("/etc/lb.conf"));
        QCOMPARE(Settings::resolvePath(QStringLiteral("/x.conf"), env), QStringLiteral("/x.conf"));
    }

    // The rules that are deployed and loaded by the emulators must grant target writes to the
    // accounts the program shows as administrators by default: firebase/firestore.rules must be
    // what scripts/rules writes for the default prefix and the demo's domain, byte for byte.
    void shippedRulesUseTheDefaultPrefix()
    {
        const QString source = QStringLiteral(LARKBOARD_SOURCE_DIR);
        QTemporaryDir scratch;
        const QString written = scratch.filePath(QStringLiteral("firestore.rules"));
        QProcess rules;
        // The prefix is read from a default-constructed Settings, so changing the default there
        // fails this test until the rules are written again. The arguments go to python3 as a
        // list, without a shell, so a source path with spaces needs no quoting.
        rules.start(QStringLiteral("python3"),
                    {source + QStringLiteral("/scripts/rules"), QStringLiteral("--admin-prefix"),
                     Settings().adminPrefix, QStringLiteral("--domain"), QStringLiteral("larkboard.test"),
                     QStringLiteral("--output"), written});
        // Must come before exitCode, which means something only once the process has ended. It
        // also returns false when python3 cannot be started.
        QVERIFY(rules.waitForFinished(30000));
        QVERIFY2(rules.exitCode() == 0, rules.readAllStandardError().constData());
        QFile shipped(source + QStringLiteral("/firebase/firestore.rules"));
        QFile expected(written);
        QVERIFY(shipped.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        QVERIFY2(
            shipped.readAll() == expected.readAll(),
            "firebase/firestore.rules differs from `scripts/rules --admin-prefix <default> --domain larkboard.test`: "
            "run it again");

        // And a prefix of the wrong form is refused rather than written into the rules.
        rules.start(QStringLiteral("python3"),
                    {source + QStringLiteral("/scripts/rules"), QStringLiteral("--admin-prefix"),
                     QStringLiteral("ch'ef"), QStringLiteral("--domain"), QStringLiteral("larkboard.test"),
                     QStringLiteral("--output"), written});
        QVERIFY(rules.waitForFinished(30000));
        // Checking for exactly 2 tells a deliberate refusal from a crash of the script, since
        // Python exits with 1 on an uncaught exception.
        QCOMPARE(rules.exitCode(), 2);
    }
};

// Creates a QCoreApplication only, so these tests need no display or platform plugin.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
