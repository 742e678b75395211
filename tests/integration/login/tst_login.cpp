/*
 * Runs the login flow of a whole program in one process, against the Auth emulator and a real
 * keyring. Most tests create an account, prepare a store file if needed, build a Program and call
 * its start(), then act through LoginController objects made on the same context, as the views do,
 * and read the outcome on the registered controller that start() returned. Results arrive through
 * the event loop, so they are polled with QTRY macros, and fixed waits are used where nothing must
 * happen. File and keyring are read back independently of the running program. Where timing
 * matters, a relay stands between program and emulator.
 */
#include "ConsoleCapture.h"
#include "EmulatorAccounts.h"
#include "LiveContext.h"
#include "RememberedAccount.h"
#include "TcpRelay.h"
#include "app/MainReferences.h"
#include "app/Startup.h"
#include "controllers/LoginController.h"
#include "controllers/ProductFigures.h"
#include "controllers/ProductItem.h"
#include "runtime/ConsoleLog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

// Shared by the accounts created here. It is also searched for in console lines and in the store
// file, where it must not appear, so it has to be a text that nothing else would print.
const QString kPassword = QStringLiteral("correct-horse-42");

/// A started program: services, and the registry after the program's own start-up.
struct Program
{
    // Inside the initializer the name cacheFolder in std::move means the parameter, not the
    // member. The folder is merely kept here; start() hands it to the services.
    explicit Program(const QString &storePath = {}, QString cacheFolder = {})
        : live(storePath)
        , cacheFolder(std::move(cacheFolder))
    {
    }

    // Repeats the program's start-up in its order: store, cache folder, remembered credentials,
    // controllers, start-up run, window answer. The reference returned belongs to references, so
    // it lives as long as this Program and until a further start(). Failures end in qFatal because
    // the QVERIFY macros return without a value and cannot be used in a function that returns a
    // reference.
    LoginController &start()
    {
        const auto error = live.start();
        if (error)
            qFatal("store: %s", qPrintable(*error));
        // Set before MainReferences is built, so the folder is in place by the time any controller
        // exists that could look for kept figures.
        live.context->services().cacheFolder = cacheFolder;
        LoginController::loadRememberedCredentials(live.store, live.secrets);
        references = std::make_unique<MainReferences>(*live.context);
        if (const auto failed = runControllerStartup(*references))
            qFatal("start-up: %s", qPrintable(*failed));
        LoginController &login = references->loginController();
        // No real window plugin runs here, so the test supplies the answer itself: one screen of
        // 1920 by 1080 at scale 1.0. It comes after the start-up has succeeded, when the
        // controllers exist.
        live.windowPlugin.answer(WindowInformation{ScreenGeometry{QRectF(0, 0, 1920, 1080), 1.0}, {}});
        return login;
    }

    // Goes through references, which is null until start() has run, so call start() first.
    [[nodiscard]] QString windowState() { return references->_menuController().currentWindowsState(); }

    // The order of the members matters: references is declared last and therefore destroyed first,
    // while the context its controllers were built on is still alive.
    LiveContext live;
    QString cacheFolder;
    std::unique_ptr<MainReferences> references;
};

// Reads the file on disk rather than the program's store, so call waitForWrites() before it or an
// older state may be seen. A missing key, an empty file and a stored empty name all compare equal
// to QString().
QString storedUserName(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("userName")).toString();
}

/// A loopback relay in front of the Auth emulator that holds back the answer to any request
/// carrying a marker until released, while every other request passes: a slow answer on demand.
class HoldingRelay : public QObject
{
public:
    // listen() is given no port, so the system picks a free one and host() reports it. Holding
    // starts switched off: until setHolding(true) the relay passes everything on.
    HoldingRelay(quint16 serverPort, QByteArray marker)
        : m_serverPort(serverPort)
        , m_marker(std::move(marker))
    {
        m_listener.listen(QHostAddress::LocalHost);
        // The connections use pointers to member functions and lambdas, which is why this QObject
        // needs neither Q_OBJECT nor declared slots.
        connect(&m_listener, &QTcpServer::newConnection, this, &HoldingRelay::accept);
    }

    [[nodiscard]] QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_listener.serverPort()); }
    // Counts the holds since construction and does not fall on release. Tests poll it to know that
    // the request has really reached the relay before they go on.
    [[nodiscard]] int held() const { return m_held; }
    // Switching off affects new requests alone; an answer already held stays held until release().
    // This lets a test keep one old answer back while later requests pass.
    void setHolding(bool holding) { m_holding = holding; }

    /// Lets every held answer go on to its client.
    void release()
    {
        m_holding = false;
        // The list is emptied before the first callback runs, so each callback runs once and the
        // loop works on a list that nothing else can change.
        for (const auto &flush : std::exchange(m_release, {}))
            flush();
    }

private:
    // Pairs each client with its own socket to the emulator. One newConnection signal may stand
    // for several waiting clients, hence the loop until nextPendingConnection() returns null.
    void accept()
    {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            // A pending socket is born as a child of the listener; this makes the relay its owner,
            // like the server socket next to it.
            client->setParent(this);
            auto *server = new QTcpSocket(this);
            // The flag and the buffer belong to one connection and are shared by lambdas that
            // outlive this call, so they live on the heap and go when the last lambda holding them
            // does.
            auto held = std::make_shared<bool>(false);
            auto buffer = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::readyRead, server, [this, client, server, held] {
                const QByteArray bytes = client->readAll();
                // A connection that is already held is not counted again, even if a further chunk
                // of it carries the marker.
                if (m_holding && bytes.contains(m_marker) && !*held) {
                    *held = true;
                    ++m_held;
                }
                // The request goes on even when it is held: the emulator handles it at once and
                // just the answer waits. A held sign-in or lookup has therefore already taken
                // place on the server.
                server->write(bytes);
            });
            connect(server, &QTcpSocket::readyRead, client, [this, client, server, held, buffer] {
                *buffer += server->readAll();
                if (*held) {
                    // One callback is queued for each chunk that arrives while held. If an answer
                    // comes in two chunks, two callbacks wait: the first writes both chunks and
                    // empties the buffer, the second finds it empty and writes nothing.
                    m_release.append([client, held, buffer] {
                        *held = false;
                        client->write(std::exchange(*buffer, {}));
                    });
                    return;
                }
                client->write(std::exchange(*buffer, {}));
            });
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            // The emulator may close its side while the answer is still held. The client then
            // stays connected, since closing it would lose the buffered answer and look like a
            // network error to the program.
            connect(server, &QTcpSocket::disconnected, client, [client, held] {
                if (!*held)
                    client->disconnectFromHost();
            });
            // Started before control returns to the event loop, so the socket is already
            // connecting when the client's first bytes are handled, and Qt buffers what is written
            // until the connection stands.
            server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        }
    }

    quint16 m_serverPort;
    QByteArray m_marker;
    QTcpServer m_listener;
    bool m_holding = false;
    int m_held = 0;
    // Filled in the order in which chunks arrived and run in that order by release().
    QList<std::function<void()>> m_release;
};

// Loads a new SecretStore on each call, so the answer does not rest on the instance the program
// itself uses. No entry gives an empty optional. An error gives a text that equals neither that
// nor a password, so a failing keyring cannot pass for a forgotten one.
std::optional<QString> keyringPassword(const QString &user)
{
    SecretStore fresh;
    if (fresh.load(user))
        return QStringLiteral("<keyring error>");
    return fresh.secret(user);
}

} // namespace

// The tests share no account and no Program. Those that need another service address set the
// environment variable before building the Program and put m_authHost back straight after start(),
// so the helpers that run later reach the emulator directly.
class TestLogin : public QObject
{
    Q_OBJECT
    QByteArray m_authHost;

private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip all the test functions. The second variable
        // matters as much as the first, because the tests store and delete real keyring entries.
        QVERIFY2(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"), "needs the Auth emulator");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "needs the private keyring");
        m_authHost = qgetenv("FIREBASE_AUTH_EMULATOR_HOST");
    }

    void firstRunShowsTheSignInView()
    {
        ConsoleCapture console;
        Program program;
        LoginController &login = program.start();
        QCOMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QCOMPARE(program.windowState(), QStringLiteral("ONCONTROLLING"));
        // The start-up order, then the desktop notices' controller, which watches what they show.
        QCOMPARE(program.live.context->registry().registrationOrder(),
                 (QStringList{"WindowsSizeController", "ProductItemController", "LoginController", "DateTimeController",
                              "ControlPanelController", "NotificationController"}));
        // This console line appears once per successful sign-in, so its count serves throughout
        // the class as the number of sessions begun. Here nobody has signed in.
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 0);
    }

    void signInFromTheFormRemembersOrForgets()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        ConsoleCapture console;
        Program program;
        LoginController &registered = program.start();

        // A form works on its own controller, not on the registered one. Both share the context,
        // so the sign-in made here has to show in the status of the registered controller.
        LoginController form(*program.live.context);
        form.toggleRemember();
        QCOMPARE(form.isRemember(), true);
        form.signInFromForm(email, kPassword);
        QTRY_COMPARE(registered.loginStatus(), QStringLiteral("Loged"));
        program.live.store.waitForWrites();
        QCOMPARE(storedUserName(program.live.store.filePath()), email);
        QTRY_COMPARE(keyringPassword(email), std::optional<QString>(kPassword));
        QCOMPARE(registered.loginStatus(), QStringLiteral("Loged"));

        // Unticked: whatever the outcome, nothing stays remembered.
        LoginController second(*program.live.context);
        // This controller's remember box was never ticked. The file is checked without waiting for
        // the server's answer, so forgetting the user name must not depend on how the sign-in
        // ends.
        second.signInFromForm(email, QStringLiteral("wrong-password"));
        program.live.store.waitForWrites();
        QCOMPARE(storedUserName(program.live.store.filePath()), QString());
        QTRY_COMPARE(keyringPassword(email), std::optional<QString>());

        QVERIFY(console.lines.contains(QStringLiteral("true")));
        QVERIFY(console.lines.contains(QStringLiteral("Username: ") + email + QStringLiteral(" isRemember: true")));
        QVERIFY(console.lines.contains(QStringLiteral("into Loged")));
        QVERIFY(console.lines.contains(QStringLiteral("into NoLoged")));
        // Still 1 after two attempts: the one with the wrong password began no session.
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 1);
        // Neither the right password nor the mistyped one may reach the console, in any line
        // printed during the whole test.
        for (const QString &line : std::as_const(console.lines))
            QVERIFY2(!line.contains(kPassword) && !line.contains(QStringLiteral("wrong-password")), qPrintable(line));
    }

    void failedSignInFromTheFormShowsTheNotice()
    {
        Program program;
        LoginController &registered = program.start();
        QSignalSpy notices(&program.live.notices, &Notices::requested);
        LoginController form(*program.live.context);
        // Empty fields are enough to make the sign-in fail, so no account has to be created. The
        // spy is set up beforehand so that the notice cannot be missed.
        form.signInFromForm(QString(), QString());
        QVERIFY(notices.wait(10000));
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Login fail"));
        QVERIFY(!notices.first().at(1).toString().isEmpty());
        QCOMPARE(notices.first().at(2).toInt(), 2000);
        QCOMPARE(registered.loginStatus(), QStringLiteral("NoLoged"));
    }

    void rememberedCredentialsSignInAtStartAndAfterBackground()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        // Both halves, the user name in the file and the password in the keyring, must be there
        // before start(), which reads them while loading the remembered credentials.
        QVERIFY(seedRememberedCredentials(storePath, email, kPassword));

        ConsoleCapture console;
        Program program(storePath);
        LoginController &login = program.start();
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading")); // before the first build
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 1);

        // The user bar's background action, on its private instance.
        LoginController bar(*program.live.context);
        // Created after the sign-in has finished, so the zero expected below speaks of the
        // background action alone: with remembered credentials the status stays as it was and just
        // the window state changes.
        QSignalSpy statusChanges(&login, &LoginController::loginStatusChanged);
        bar.signOutBackground();
        QCOMPARE(program.windowState(), QStringLiteral("ONSTART"));
        // Lets the event loop run, so that a late status or window change would show before the
        // values are compared again.
        QTest::qWait(200);
        QCOMPARE(login.loginStatus(), QStringLiteral("Loged"));
        QCOMPARE(program.windowState(), QStringLiteral("ONSTART"));
        QCOMPARE(statusChanges.count(), 0);

        // Back through the start view.
        login.loginBackground();
        // Compared without polling: the window state and Loading must be set within the call
        // itself, before any answer from the server. The sign-in that follows begins the second
        // session.
        QCOMPARE(program.windowState(), QStringLiteral("ONCONTROLLING"));
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 2);

        // Signing out forgets both halves of the credentials.
        LoginController menu(*program.live.context);
        menu.signOut();
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QCOMPARE(program.windowState(), QStringLiteral("ONCONTROLLING"));
        program.live.store.waitForWrites();
        QCOMPARE(storedUserName(storePath), QString());
        QTRY_COMPARE(keyringPassword(email), std::optional<QString>());
    }

    void backgroundWithoutRememberedCredentialsEndsInSignInView()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        Program program;
        LoginController &login = program.start();
        LoginController form(*program.live.context);
        // The remember box is left unticked, so nothing is kept. That is what sets this case apart
        // from the remembered one: after the background action the status falls to NoLoged and the
        // window goes on from ONSTART to ONCONTROLLING by itself.
        form.signInFromForm(email, kPassword);
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));

        LoginController bar(*program.live.context);
        bar.signOutBackground();
        QCOMPARE(program.windowState(), QStringLiteral("ONSTART"));
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QCOMPARE(program.windowState(), QStringLiteral("ONCONTROLLING"));
    }

    void oldStoreFilePasswordMovesToTheKeyring()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        {
            QFile file(storePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{"userName", email}, {"passWord", kPassword}}).toJson());
        }
        Program program(storePath);
        LoginController &login = program.start();
        program.live.store.waitForWrites();
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(QJsonDocument::fromJson(content).object(), (QJsonObject{{"userName", email}}));
        // Searches the raw bytes as well as the parsed object, so the password would be found
        // wherever it stood in the file.
        QVERIFY(!content.contains(kPassword.toUtf8()));
        // Not polled, unlike most keyring checks here: by the time the file has lost the password,
        // the keyring must already hold it, or there would be a moment with no copy at all.
        QCOMPARE(keyringPassword(email), std::optional<QString>(kPassword));
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));
    }

    void failedAutomaticSignInEndsInTheSignInView()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        // The keyring gets a password the account does not have, so the server answers and
        // refuses. This is a different case from an unreachable service, where the program keeps
        // waiting and shows no notice.
        QVERIFY(seedRememberedCredentials(storePath, email, QStringLiteral("changed-since")));
        Program program(storePath);
        QSignalSpy notices(&program.live.notices, &Notices::requested);
        LoginController &login = program.start();
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Login fail"));
        QVERIFY(login.hasRememberedCredentials()); // still remembered: a later try may succeed
    }

    void authenticationServiceDownAtStartWaitsForTheNetwork()
    {
        // Remembered credentials, but nothing listens where the service should be: the network
        // of a session that starts before its Wi-Fi.
        const quint16 deadPort = refusedPort();
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        QVERIFY(seedRememberedCredentials(storePath, email, kPassword));
        // Set after createEmulatorAccount(), which still needs the real emulator, and before the
        // Program is built, which takes its address from here.
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", QStringLiteral("127.0.0.1:%1").arg(deadPort).toUtf8());
        ConsoleCapture console;
        Program program(storePath);
        QSignalSpy notices(&program.live.notices, &Notices::requested);
        LoginController &login = program.start();
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_authHost);
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
        QTRY_VERIFY(login.waitingForNetwork());
        // Still loading, still remembered, still the strip: no "Login fail", no sign-in view.
        QTest::qWait(1500);
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
        QVERIFY(login.waitingForNetwork());
        QVERIFY(login.hasRememberedCredentials());
        QCOMPARE(notices.count(), 0);
        QCOMPARE(program.windowState(), QStringLiteral("ONCONTROLLING"));

        // The service comes back where it was: the same run signs in by itself, well before the
        // growing pause would have run out.
        const quint16 servicePort = QUrl(QStringLiteral("http://") + QString::fromUtf8(m_authHost)).port();
        // The relay listens on the port that was dead until now and forwards to the emulator. The
        // running program still uses the address it started with, so to it the service simply
        // comes back.
        TcpRelay service(servicePort, deadPort);
        QVERIFY(service.isListening());
        QTRY_COMPARE_WITH_TIMEOUT(login.loginStatus(), QStringLiteral("Loged"), 5000);
        QVERIFY(!login.waitingForNetwork());
        QCOMPARE(console.count(QStringLiteral("onstart listener")), 1);
        QCOMPARE(notices.count(), 0);

        // Once signed out, nothing tries again.
        LoginController(*program.live.context).signOut();
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QVERIFY(!login.waitingForNetwork());
    }

    void signOutWhileWaitingForTheNetworkStopsTheRetries()
    {
        const quint16 deadPort = refusedPort();
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        QVERIFY(seedRememberedCredentials(storePath, email, kPassword));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", QStringLiteral("127.0.0.1:%1").arg(deadPort).toUtf8());
        Program program(storePath);
        LoginController &login = program.start();
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_authHost);
        QTRY_VERIFY(login.waitingForNetwork());

        LoginController(*program.live.context).signOut();
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QVERIFY(!login.waitingForNetwork());
        // The service returning now signs nobody in.
        const quint16 servicePort = QUrl(QStringLiteral("http://") + QString::fromUtf8(m_authHost)).port();
        TcpRelay service(servicePort, deadPort);
        QTest::qWait(2500);
        QCOMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QVERIFY(!program.live.auth.isSignedIn());
        // Stronger than the status alone: during the wait not one connection reached the port, so
        // the retries themselves have stopped rather than merely failed.
        QCOMPARE(service.connectionsRelayed(), 0);
    }

    // A remembered account that saw figures before: a sign-in answered at once goes straight to
    // the live figures, one still unanswered after a moment shows the kept ones meanwhile.
    void keptFiguresShowOnlyWhileTheSignInIsSlow_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("answered at once") << false;
        QTest::newRow("answered late") << true;
    }

    void keptFiguresShowOnlyWhileTheSignInIsSlow()
    {
        QFETCH(bool, slow);
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        QVERIFY(seedRememberedCredentials(storePath, email, kPassword));
        const QString cacheFolder = home.filePath(QStringLiteral("cache"));
        // The kept figures are an hour old with a total of 4242, a number that tells them apart
        // from the 0 shown before anything is loaded.
        QVERIFY(seedKeptFigures(cacheFolder, email, QDateTime::currentDateTime().addSecs(-3600), 4242));

        HoldingRelay relay(m_authHost.split(':').last().toUShort(), QByteArrayLiteral("accounts:signInWithPassword"));
        // Both rows go through the relay and differ only in this switch, so any difference in what
        // is shown comes from the delay.
        relay.setHolding(slow);
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", relay.host().toUtf8());
        Program program(storePath, cacheFolder);
        LoginController &login = program.start();
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_authHost);
        QSignalSpy shownChanges(&login, &LoginController::lastFiguresShownChanged);
        const ProductFigures *lark = program.references->productItemController().figures(QStringLiteral("Lark"));
        QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
        QVERIFY(!login.lastFiguresShown());
        QCOMPARE(lark->total(), 0);

        if (slow) {
            // Waits until the request is known to be held. From then on the sign-in cannot finish
            // before release(), so the kept figures and Loading can be checked without a race.
            QTRY_COMPARE(relay.held(), 1);
            QTRY_VERIFY(login.lastFiguresShown());
            QCOMPARE(lark->total(), 4242);
            QCOMPARE(login.loginStatus(), QStringLiteral("Loading"));
            relay.release();
        }
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));
        QVERIFY(!login.lastFiguresShown());
        // The answer came at once: the kept figures were never shown, not even for a frame.
        if (!slow)
            QCOMPARE(shownChanges.count(), 0);
    }

    void administratorPrefix_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("admin");
        // The rows fix the rule as a case-sensitive comparison of the whole prefix: "chief" alone
        // is long enough, "chie" is one character short, and "Chief" differs in its first letter.
        QTest::newRow("prefix") << "chief.anna@larkboard.test" << true;
        QTest::newRow("exactly the prefix") << "chief" << true;
        QTest::newRow("first differs") << "xhief@larkboard.test" << false;
        QTest::newRow("fifth differs") << "chiex@larkboard.test" << false;
        QTest::newRow("case differs") << "Chief@larkboard.test" << false;
        QTest::newRow("four characters") << "chie" << false;
        QTest::newRow("empty") << "" << false;
    }

    void administratorPrefix()
    {
        QFETCH(QString, email);
        QFETCH(bool, admin);
        QCOMPARE(LoginController::isAdministratorEmail(email, QStringLiteral("chief")), admin);
    }

    void checkAdminAsksOnceAtATime()
    {
        const QString email = uniqueEmail(QStringLiteral("chief"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        ConsoleCapture console;
        Program program;
        LoginController &login = program.start();
        LoginController form(*program.live.context);
        form.signInFromForm(email, kPassword);
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("Loged"));

        QSignalSpy admin(&login, &LoginController::isAdminationChanged);
        // The loop never returns to the event loop, so no answer can arrive between the calls: the
        // first starts a lookup and the other 19 find it still under way. One console line at the
        // end proves it.
        for (int i = 0; i < 20; ++i)
            login.checkAdmin();
        QVERIFY(admin.wait(10000));
        QVERIFY(login.isAdmination());
        QTest::qWait(300);
        QCOMPARE(console.count(QStringLiteral("Check login: ") + email), 1);

        // Signing out from a view's own controller (the user bar's) drops the flag of the one the
        // views read, at once: the next account must not inherit the target manager.
        LoginController menu(*program.live.context);
        menu.signOut();
        // Checked straight after signOut(), with no event loop in between; the second check below
        // makes sure that the flag does not come back once the sign-out is complete.
        QVERIFY(!login.isAdmination());
        QTRY_COMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
        QVERIFY(!login.isAdmination());
    }

    // The avatar's address is there as soon as the sign-in succeeds, before any account lookup,
    // in the lower case the server keeps; signing out empties it.
    void accountEmailIsKnownAtSignIn()
    {
        const QString email = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        ConsoleCapture console;
        Program program;
        LoginController &login = program.start();
        QCOMPARE(login.accountEmail(), QString());
        LoginController form(*program.live.context);
        form.signInFromForm(email.toUpper(), kPassword);
        QTRY_COMPARE(login.accountEmail(), email);
        // The address is known although no lookup has been logged, so it must have come with the
        // sign-in answer.
        QVERIFY(!std::any_of(console.lines.cbegin(), console.lines.cend(),
                             [](const QString &line) { return line.startsWith(QStringLiteral("Check login")); }));
        LoginController(*program.live.context).signOut();
        QTRY_COMPARE(login.accountEmail(), QString());
    }

    // Either kind of sign-out, and a new session before its own lookup, leave nobody an
    // administrator; a lookup that fails leaves the flag false rather than the last answer.
    void administratorFlagEndsWithTheSession_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("sign-out") << "signOut";
        QTest::newRow("sign-out to the background") << "signOutBackground";
        QTest::newRow("sign-out reported by the client") << "client";
        QTest::newRow("failed lookup") << "lookup fails";
    }

    void administratorFlagEndsWithTheSession()
    {
        QFETCH(QString, ending);
        const QString chief = uniqueEmail(QStringLiteral("chief"));
        QVERIFY(createEmulatorAccount(chief, kPassword));
        ConsoleCapture console;
        Program program;
        LoginController &login = program.start();
        LoginController form(*program.live.context);
        form.signInFromForm(chief, kPassword);
        QTRY_COMPARE(console.count(QStringLiteral("onstart listener")), 1);
        login.checkAdmin();
        QTRY_VERIFY(login.isAdmination());

        if (ending == QStringLiteral("lookup fails")) {
            // The account is deleted on the server: its still-valid token no longer finds it.
            QVERIFY(deleteEmulatorAccount(chief));
            // The flag is true from the first lookup at this point, so the failing one has to
            // clear it actively; leaving it untouched would fail the test.
            login.checkAdmin();
            QTRY_VERIFY(std::any_of(console.lines.cbegin(), console.lines.cend(), [](const QString &line) {
                return line.startsWith(QStringLiteral("Check login failed: "));
            }));
            QVERIFY(!login.isAdmination());
            return;
        }
        // Records every change from here on, while the flag is true. The single false expected at
        // the end rules out a brief return to true during the next account's sign-in, which a
        // check of the final value would miss.
        QList<bool> seen;
        connect(&login, &LoginController::isAdminationChanged, &login, [&] { seen.append(login.isAdmination()); });
        if (ending == QStringLiteral("signOut"))
            LoginController(*program.live.context).signOut();
        else if (ending == QStringLiteral("signOutBackground"))
            LoginController(*program.live.context).signOutBackground();
        else
            program.live.auth.signOut();
        QTRY_VERIFY(!login.isAdmination());

        // The next account, a sales one, signs in: the flag stays down through its whole start.
        const QString sales = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(sales, kPassword));
        form.signInFromForm(sales, kPassword);
        QTRY_COMPARE(console.count(QStringLiteral("onstart listener")), 2);
        QVERIFY(!login.isAdmination());
        login.checkAdmin();
        // Waits for the sales account's own lookup to be logged, so the check after it sees the
        // flag as that answer left it.
        QTRY_VERIFY(console.lines.contains(QStringLiteral("Check login: ") + sales));
        QVERIFY(!login.isAdmination());
        QCOMPARE(seen, QList<bool>{false});
    }

    // An answer about the account signed in before must not decide about the one signed in now,
    // and the present account's own check, turned away while the old one was on its way, runs.
    void adminCheckOfAPreviousAccountIsNotTaken()
    {
        const QString chief = uniqueEmail(QStringLiteral("chief"));
        const QString sales = uniqueEmail(QStringLiteral("sales"));
        QVERIFY(createEmulatorAccount(chief, kPassword));
        QVERIFY(createEmulatorAccount(sales, kPassword));
        HoldingRelay relay(m_authHost.split(':').last().toUShort(), QByteArrayLiteral("accounts:lookup"));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", relay.host().toUtf8());
        ConsoleCapture console;
        Program program;
        LoginController &login = program.start();
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_authHost);
        LoginController form(*program.live.context);
        form.signInFromForm(chief, kPassword);
        QTRY_COMPARE(console.count(QStringLiteral("onstart listener")), 1);

        // Holding begins once the sign-in is complete, so the lookup caught is the one that
        // checkAdmin() asks for next.
        relay.setHolding(true);
        login.checkAdmin(); // the lookup for the administrator, answered late
        QTRY_COMPARE(relay.held(), 1);
        // The administrator's answer remains held, but the sales account's lookup will pass.
        // Without this line it would be held too.
        relay.setHolding(false);
        program.live.auth.signOut();
        form.signInFromForm(sales, kPassword);
        QTRY_COMPARE(console.count(QStringLiteral("onstart listener")), 2);
        QCOMPARE(login.loginStatus(), QStringLiteral("Loged"));
        // Called while the first lookup is still unanswered. The request must not be lost: after
        // release() the sales account's line has to appear, and the administrator's must not.
        login.checkAdmin(); // the control view's production for the new account

        relay.release();
        QTRY_VERIFY(console.lines.contains(QStringLiteral("Check login: ") + sales));
        QTest::qWait(300);
        QVERIFY(!login.isAdmination());
        QCOMPARE(console.count(QStringLiteral("Check login: ") + chief), 0);
    }

    // With "Ghi nhớ" ticked and no user name there is nothing to remember a password for: nothing
    // goes to the keyring, and an entry of an empty name left by an earlier version is removed.
    void emptyUserNameIsNeverRemembered()
    {
        // Plants the entry an earlier version could have left. storeAndWait() returns an error if
        // there is one, so the negation means that it was stored.
        QVERIFY(!SecretStore().storeAndWait(QString(), QStringLiteral("left-by-an-old-version")));
        Program program;
        program.start();
        QTRY_COMPARE(keyringPassword(QString()), std::optional<QString>());

        LoginController form(*program.live.context);
        form.toggleRemember();
        form.signInFromForm(QString(), QStringLiteral("typed-without-a-name"));
        program.live.store.waitForWrites();
        QTest::qWait(500); // the keyring's side runs in the background
        QCOMPARE(keyringPassword(QString()), std::optional<QString>());
        // Asks for the key itself, as an empty name in the file would be as wrong as a real one.
        QVERIFY(!program.live.store.contains(QStringLiteral("userName")));
        QVERIFY(!program.references->loginController().hasRememberedCredentials());
    }

    // A password without a user name can never be used and lies in the clear: it leaves the file.
    void oldStoreFilePasswordWithoutUserNameIsDropped()
    {
        QTemporaryDir home;
        const QString storePath = home.filePath(QStringLiteral("larkboard.json"));
        {
            QFile file(storePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"passWord": "in-the-clear", "other": 1})");
        }
        // Has to stand before start(), which triggers the warning. It also works as a check: Qt
        // Test fails the function if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("held a password without a user name")));
        Program program(storePath);
        LoginController &login = program.start();
        program.live.store.waitForWrites();
        QFile file(storePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The unrelated key must survive: removing the password may not cost the file its other
        // content.
        QCOMPARE(QJsonDocument::fromJson(content).object(), (QJsonObject{{"other", 1}}));
        QVERIFY(!content.contains("in-the-clear"));
        QCOMPARE(login.loginStatus(), QStringLiteral("NoLoged"));
    }
};

// Creates the main function with a QCoreApplication, so the tests need no display. The class is
// defined in this source file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
