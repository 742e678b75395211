// A keyring that is not there yet when the program starts (a session whose Secret Service comes up
// after the autostarted program) and comes later: remembering is not given up for the run, the
// next automatic sign-in and the next remember reach it, and the program says once, clearly, that
// the keyring did not answer. The test runs its own session bus, on which the real gnome-keyring
// starts in the middle of the test.

#include "ConsoleCapture.h"
#include "EmulatorAccounts.h"
#include "LiveContext.h"
#include "app/MainReferences.h"
#include "app/Startup.h"
#include "controllers/LoginController.h"

#include <QProcess>
#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("keyring-later-42");
const QString kUnavailableLine = QStringLiteral("no secure credential store (Secret Service) on this desktop:");

QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    g_previousHandler(type, context, message);
}

} // namespace

class TestKeyringRetry : public QObject
{
    Q_OBJECT
    QTemporaryDir m_session;
    QProcess m_bus;
    QProcess m_keyring;
    QProcessEnvironment m_env;

    [[nodiscard]] bool secretToolStores()
    {
        QProcess probe;
        probe.setProcessEnvironment(m_env);
        probe.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("larkboard-probe"),
                     QStringLiteral("1")});
        probe.write("probe");
        probe.closeWriteChannel();
        return probe.waitForFinished(10000) && probe.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"), "needs the Auth emulator");
        // A bus of the test's own without service activation: nothing answers for the keyring
        // until the test starts it.
        const QString busPath = m_session.filePath(QStringLiteral("bus"));
        QFile config(m_session.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(busPath)
                .toUtf8());
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(QFile::exists(busPath));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(busPath));

        const QString home = m_session.filePath(QStringLiteral("home"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
        m_env.insert(QStringLiteral("HOME"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home + u'/' + QString::fromLatin1(name).toLower();
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_env.insert(QString::fromLatin1(name), folder);
        }
        g_previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void keyringThatComesLaterIsUsed()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        const QString second = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QVERIFY(createEmulatorAccount(second, kPassword));
        QTemporaryDir documents;
        const QString storePath = documents.filePath(QStringLiteral("larkboard.json"));
        {
            QFile file(storePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{"userName", email}}).toJson());
        }

        // Start-up without a keyring: the remembered password cannot be read.
        ConsoleCapture console;
        LiveContext live(storePath);
        QVERIFY(!live.start());
        LoginController::loadRememberedCredentials(live.store, live.secrets);
        MainReferences references(*live.context);
        QVERIFY(!runControllerStartup(references));
        LoginController &login = references.loginController();
        live.windowPlugin.answer(WindowInformation{ScreenGeometry{QRectF(0, 0, 1920, 1080), 1.0}, {}});
        QCOMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QVERIFY(live.secrets.readFailed(email));
        // Still none when the start view asks: no sign-in, and no second line about it.
        login.loginBackground();
        QTest::qWait(500);
        QCOMPARE(login.loginStatus(), QStringLiteral("NoLoged"));

        // The session's keyring comes up, holding the password an earlier run remembered.
        m_keyring.setProcessEnvironment(m_env);
        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(m_keyring.waitForStarted());
        m_keyring.write("unlock-this-test-keyring\n");
        m_keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(secretToolStores(), 30000);
        QVERIFY(!SecretStore().storeAndWait(email, kPassword));

        // The next automatic sign-in asks the keyring again and signs in.
        login.loginBackground();
        QTRY_COMPARE_WITH_TIMEOUT(login.loginStatus(), QStringLiteral("Loged"), 15000);
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 1);

        // And remembering works again, for another account too.
        LoginController form(*live.context);
        form.toggleRemember();
        form.signInFromForm(second, kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&second] {
                SecretStore fresh;
                return !fresh.load(second) && fresh.secret(second) == kPassword;
            }(),
            15000);

        const auto unavailableLines = std::count_if(g_warnings.cbegin(), g_warnings.cend(), [](const QString &line) {
            return line.contains(kUnavailableLine);
        });
        QCOMPARE(unavailableLines, 1);
    }
};

QTEST_GUILESS_MAIN(TestKeyringRetry)
#include "tst_keyringretry.moc"
