// AuthClient against the real Firebase Auth emulator.

#include "FirebaseTestSupport.h"

#include "platform/firebase/AuthClient.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace larkboard;
using namespace larkboard::test;

namespace {

// Shared by the accounts that newAccount() creates, and the first entry of m_secrets, so the log
// check at the end looks for it as well as for the tokens.
const QString kPassword = QStringLiteral("correct-horse-7");

/// Waits for one answer of an asynchronous call.
template<typename T>
class Answer
{
public:
    // The callback captures this, so the Answer has to stay at the same address and in scope until
    // the call has answered. The auto return type leaves the lambda convertible to whichever
    // function type the call expects.
    [[nodiscard]] auto callback()
    {
        return [this](T value) { m_value = std::move(value); };
    }
    // Runs the event loop until the value is there, which is what lets network replies arrive
    // meanwhile. An answer that came earlier returns true at once; false means the time ran out.
    [[nodiscard]] bool wait(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([this] { return m_value.has_value(); }, timeoutMs);
    }
    // Dereferences the optional without a check, so it may be read only after wait() has returned
    // true.
    [[nodiscard]] const T &value() const { return *m_value; }

private:
    // Empty means "not answered yet". For SignInAnswer the value is itself an optional: an empty
    // inner one is an answer too, and says that the sign-in succeeded.
    std::optional<T> m_value;
};

using SignInAnswer = Answer<std::optional<AuthError>>;
using TextAnswer = Answer<std::variant<QString, AuthError>>;

// A successful answer gives an empty string, so comparing the result with an expected message also
// fails when the call unexpectedly succeeded.
QString errorOf(const std::variant<QString, AuthError> &answer)
{
    const auto *error = std::get_if<AuthError>(&answer);
    return error ? error->message : QString();
}

} // namespace

class tst_AuthClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endpointsFollowTheEmulatorSetting_data();
    void endpointsFollowTheEmulatorSetting();
    void initialisesOnce();
    void signInReportsStateAndHoldsTokens();
    void signInFailuresCarryTheServiceMessage_data();
    void signInFailuresCarryTheServiceMessage();
    void unreachableServiceFailsReadably_data();
    void unreachableServiceFailsReadably();
    void stateChangesWaitForTheListenerInOrder();
    void signOutSendsNothingAndReportsFalse();
    void lookupRefreshesOnlyNearExpiry_data();
    void lookupRefreshesOnlyNearExpiry();
    void idTokenRefreshesWhenDueOrForced_data();
    void idTokenRefreshesWhenDueOrForced();
    void concurrentCallersShareOneRefresh();
    void refusedRefreshSignsOut();
    void noSecretInAnyLogLine();

private:
    struct Client
    {
        // Declared before auth, which is built on a reference to it, so that auth is destroyed
        // first.
        std::unique_ptr<RecordingNetworkAccessManager> network;
        std::unique_ptr<AuthClient> auth;
        QList<bool> states;
    };
    /// A client whose clock runs `m_clockOffsetSeconds` ahead of the real one.
    [[nodiscard]] Client makeClient(bool listen = true, const QString &host = {});
    [[nodiscard]] QString newAccount(const QString &prefix);
    bool signIn(AuthClient &auth, const QString &email);

    EmulatorEnvironment m_environment;
    std::unique_ptr<EmulatorAdmin> m_admin;
    std::unique_ptr<LogRecorder> m_log;
    // Read again at each clock query, so changing it ages the tokens of a client that already
    // exists. It is shared by the cases, which put it back to 0 after moving it.
    qint64 m_clockOffsetSeconds = 0;
    // signIn() adds the ID token of each session, and the refresh cases add the token they
    // receive.
    QStringList m_secrets{kPassword};
};

void tst_AuthClient::initTestCase()
{
    m_environment = EmulatorEnvironment::fromEnvironment();
    // A failure here makes Qt Test skip the test functions, so a missing emulator gives one clear
    // message instead of a timeout in each case.
    QVERIFY2(!m_environment.authHost.isEmpty(), "FIREBASE_AUTH_EMULATOR_HOST is not set");
    m_admin = std::make_unique<EmulatorAdmin>(m_environment);
    // Debug output is switched on so that the secret check covers the most talkative log level
    // too. It happens before the recorder starts, so the cases run with both in place.
    QLoggingCategory::setFilterRules(QStringLiteral("larkboard.*.debug=true"));
    m_log = std::make_unique<LogRecorder>();
}

void tst_AuthClient::cleanupTestCase()
{
    m_log.reset();
}

// An empty host stands for the emulator from the environment; a test that needs a dead or silent
// service passes its own "host:port". With listen set to false the state changes stay queued until
// the test attaches a listener itself.
tst_AuthClient::Client tst_AuthClient::makeClient(bool listen, const QString &host)
{
    Client client;
    client.network = std::make_unique<RecordingNetworkAccessManager>();
    // The clock is a lambda over this rather than a fixed time: with an offset of 3580, a token
    // issued for 3600 s looks as if it had 20 s left.
    client.auth = std::make_unique<AuthClient>(
        *client.network, [this] { return QDateTime::currentDateTimeUtc().addSecs(m_clockOffsetSeconds); });
    client.auth->initialize(QStringLiteral("test-api-key"), host.isEmpty() ? m_environment.authHost : host);
    if (listen)
        client.auth->setStateListener([states = &client.states](bool signedIn) { states->append(signedIn); });
    return client;
}

// The unique suffix keeps two accounts with the same prefix from colliding in the emulator.
QString tst_AuthClient::newAccount(const QString &prefix)
{
    const QString email = QStringLiteral("%1-%2@larkboard.test").arg(prefix, uniqueSuffix());
    m_admin->createAccount(email, kPassword);
    return email;
}

// True means signed in: a timeout and an answer that carries an error both give false. Callers
// that need the reason for a refusal call AuthClient::signIn() directly instead.
bool tst_AuthClient::signIn(AuthClient &auth, const QString &email)
{
    SignInAnswer answer;
    auth.signIn(email, kPassword, answer.callback());
    if (!answer.wait() || answer.value().has_value())
        return false;
    // Asks for the token just to record it as a secret. A fresh token is handed out without a
    // request, so this doesn't disturb the request counts, and a failure here leaves the sign-in
    // result as it is.
    Answer<std::variant<QString, AuthError>> token;
    auth.idToken(false, token.callback());
    if (token.wait() && std::holds_alternative<QString>(token.value()))
        m_secrets.append(std::get<QString>(token.value()));
    return true;
}

void tst_AuthClient::endpointsFollowTheEmulatorSetting_data()
{
    QTest::addColumn<QString>("emulatorHost");
    QTest::addColumn<QString>("signIn");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("refresh");
    // An empty emulator host selects the public services over HTTPS, with the API key as a query
    // parameter.
    QTest::newRow("production") << QString()
                                << "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K"
                                << "https://identitytoolkit.googleapis.com/v1/accounts:lookup?key=K"
                                << "https://securetoken.googleapis.com/v1/token?key=K";
    // For the emulator the scheme becomes plain HTTP and the public host name moves into the path
    // as its first segment, so one port serves both services.
    QTest::newRow("emulator")
        << "127.0.0.1:9099"
        << "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K"
        << "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1/accounts:lookup?key=K"
        << "http://127.0.0.1:9099/securetoken.googleapis.com/v1/token?key=K";
}

void tst_AuthClient::endpointsFollowTheEmulatorSetting()
{
    QFETCH(QString, emulatorHost);
    // The addresses are built without a client, so this case sends nothing.
    const AuthEndpoints endpoints(QStringLiteral("K"), emulatorHost);
    QTEST(endpoints.signInWithPassword().toString(), "signIn");
    QTEST(endpoints.lookup().toString(), "lookup");
    QTEST(endpoints.refreshToken().toString(), "refresh");
}

void tst_AuthClient::initialisesOnce()
{
    Client client = makeClient();
    QVERIFY(client.auth->isInitialized());
    // makeClient() has initialised the client already; the second call must return false and
    // change nothing.
    QVERIFY(!client.auth->initialize(QStringLiteral("other-key"), QStringLiteral("127.0.0.1:1")));

    // The first settings still apply: a sign-in reaches the emulator, not port 1.
    QVERIFY(signIn(*client.auth, newAccount(QStringLiteral("once"))));
}

void tst_AuthClient::signInReportsStateAndHoldsTokens()
{
    Client client = makeClient();
    const QString email = newAccount(QStringLiteral("sales"));
    QVERIFY(signIn(*client.auth, email));
    QVERIFY(client.auth->isSignedIn());
    // The listener is called from a later event, not from within signIn(), hence the retrying
    // comparison.
    QTRY_COMPARE(client.states, QList<bool>{true});
    // Exactly one request: the idToken() call inside the signIn() helper must not sign in a second
    // time.
    QCOMPARE(client.network->count(QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword")),
             1);

    TextAnswer account;
    // The lookup identifies the account by its ID token, so getting the right address back shows
    // that the client holds a token the service accepts.
    client.auth->fetchAccountEmail(account.callback());
    QVERIFY(account.wait());
    QCOMPARE(std::get<QString>(account.value()), email);
}

void tst_AuthClient::signInFailuresCarryTheServiceMessage_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // Read below: "existing" is replaced by a fresh account's address, "disabled" by a disabled one's.
    QTest::newRow("wrong password") << "existing"
                                    << "wrong-password"
                                    << "INVALID_PASSWORD";
    // No case registers this address: the generated ones end in a suffix before the @ sign.
    QTest::newRow("unknown account") << "nobody-here@larkboard.test" << kPassword << "EMAIL_NOT_FOUND";
    QTest::newRow("malformed address") << "not-an-address" << kPassword << "INVALID_EMAIL";
    QTest::newRow("empty address") << "" << kPassword << "INVALID_EMAIL";
    QTest::newRow("empty password") << "existing"
                                    << ""
                                    << "MISSING_PASSWORD";
    // The password is the right one, so that the refusal can come only from the account being
    // disabled.
    QTest::newRow("disabled account") << "disabled" << kPassword << "USER_DISABLED";
}

void tst_AuthClient::signInFailuresCarryTheServiceMessage()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    // QFETCH makes a local copy, so the placeholder can be overwritten here without touching the
    // row.
    if (email == QLatin1String("existing")) {
        email = newAccount(QStringLiteral("user"));
    } else if (email == QLatin1String("disabled")) {
        email = QStringLiteral("disabled-%1@larkboard.test").arg(uniqueSuffix());
        // disableAccount() takes the id that createAccount() returns. newAccount() passes on just
        // the address, which is why this account is made by hand.
        m_admin->disableAccount(m_admin->createAccount(email, kPassword));
    }
    Client client = makeClient();
    SignInAnswer answer;
    client.auth->signIn(email, password, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.value().has_value());
    QTEST(answer.value()->message, "message");
    QVERIFY(!client.auth->isSignedIn());
    // State changes arrive as later events. Without this turn of the event loop the list would be
    // empty even if a change had been queued.
    QCoreApplication::processEvents();
    QVERIFY(client.states.isEmpty());
}

void tst_AuthClient::unreachableServiceFailsReadably_data()
{
    // The column holds just the start of the message, because the "no answer" text goes on with
    // the time limit.
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("connection refused") << false << "Network error: Connection refused";
    QTest::newRow("no answer") << true << "Network error: no answer from 127.0.0.1 within";
}

void tst_AuthClient::unreachableServiceFailsReadably()
{
    QFETCH(bool, serverAnswers);
    QFETCH(QString, messageStart);
    // A port that accepts connections and never answers, or one nobody listens on any more.
    QTcpServer silent;
    // No port is named, so the system picks a free one and parallel runs don't clash.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Has to be read before close(), after which serverPort() returns 0.
    const quint16 port = silent.serverPort();
    QList<QTcpSocket *> accepted;
    // Takes each connection and then leaves it alone, so the client is connected but waits in
    // vain. The sockets are children of the server and go with it.
    connect(&silent, &QTcpServer::newConnection, this, [&] { accepted.append(silent.nextPendingConnection()); });
    if (!serverAnswers)
        silent.close();

    Client client = makeClient(true, QStringLiteral("127.0.0.1:%1").arg(port));
    // Half a second keeps the "no answer" row short and well inside the 15 s that Answer::wait()
    // allows, so the client's own timeout is what ends the call.
    client.auth->setRequestTimeout(std::chrono::milliseconds(500));
    SignInAnswer answer;
    client.auth->signIn(QStringLiteral("sales@larkboard.test"), kPassword, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.value().has_value());
    QVERIFY2(answer.value()->message.startsWith(messageStart), qPrintable(answer.value()->message));
    // The key is part of the request address, so an error text that quoted the address would give
    // it away.
    QVERIFY(!answer.value()->message.contains(QStringLiteral("test-api-key")));
}

void tst_AuthClient::stateChangesWaitForTheListenerInOrder()
{
    Client client = makeClient(false);
    const QString email = newAccount(QStringLiteral("queued"));
    QVERIFY(signIn(*client.auth, email));
    client.auth->signOut();
    QVERIFY(signIn(*client.auth, email));
    // Gives the three changes a chance to be delivered while nobody listens; they must be kept,
    // not dropped.
    QCoreApplication::processEvents();

    QList<bool> states;
    client.auth->setStateListener([&states](bool signedIn) { states.append(signedIn); });
    QVERIFY(states.isEmpty()); // delivered as later events, never during the attachment
    // The whole history is expected, not just the latest state: sign-in, sign-out, sign-in.
    QTRY_COMPARE(states, (QList<bool>{true, false, true}));

    // Once the backlog is delivered, a new change must still reach the same listener, after the
    // earlier ones.
    client.auth->signOut();
    QTRY_COMPARE(states, (QList<bool>{true, false, true, false}));
}

void tst_AuthClient::signOutSendsNothingAndReportsFalse()
{
    Client client = makeClient();
    QVERIFY(signIn(*client.auth, newAccount(QStringLiteral("leaving"))));
    // Forgets the sign-in request, so that the list holds only what happens from the sign-out on.
    client.network->clear();

    client.auth->signOut();
    QVERIFY(!client.auth->isSignedIn());
    QTRY_COMPARE(client.states, (QList<bool>{true, false}));
    QVERIFY(client.network->requests().isEmpty());

    TextAnswer token;
    // Without a session the caller still gets an answer, an error, instead of waiting for ever.
    client.auth->idToken(false, token.callback());
    QVERIFY(token.wait());
    QCOMPARE(errorOf(token.value()), QStringLiteral("Not signed in"));
}

void tst_AuthClient::lookupRefreshesOnlyNearExpiry_data()
{
    QTest::addColumn<qint64>("secondsLater");
    QTest::addColumn<int>("refreshes");
    // ID tokens of the emulator live 3600 s; the lookup refreshes within 30 s of the end.
    QTest::newRow("fresh token") << qint64(0) << 0;
    // 3360 s later, 240 s are left: enough for a lookup, though idToken() already refreshes at
    // this age.
    QTest::newRow("4 minutes left") << qint64(3600 - 240) << 0;
    // 3580 s later, 20 s are left, which is under the 30 s limit, so one refresh is expected.
    QTest::newRow("20 seconds left") << qint64(3600 - 20) << 1;
    QTest::newRow("expired") << qint64(3700) << 1;
}

void tst_AuthClient::lookupRefreshesOnlyNearExpiry()
{
    QFETCH(qint64, secondsLater);
    QFETCH(int, refreshes);
    Client client = makeClient();
    const QString email = newAccount(QStringLiteral("lookup"));
    QVERIFY(signIn(*client.auth, email));
    client.network->clear();

    // Moved after the sign-in, so the token counts as issued now and then ages at once. Only the
    // client's clock jumps; the emulator keeps real time.
    m_clockOffsetSeconds = secondsLater;
    TextAnswer account;
    client.auth->fetchAccountEmail(account.callback());
    const bool answered = account.wait();
    // Reset before the checks, because a failing QVERIFY leaves the function and would hand the
    // shifted clock to the following cases.
    m_clockOffsetSeconds = 0;
    QVERIFY(answered);
    QCOMPARE(std::get<QString>(account.value()), email);
    QCOMPARE(client.network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), refreshes);
    // The refresh, when there is one, comes before the lookup.
    QCOMPARE(client.network->requests().last().path(),
             QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup"));
}

void tst_AuthClient::idTokenRefreshesWhenDueOrForced_data()
{
    QTest::addColumn<qint64>("secondsLater");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("fresh") << qint64(0) << false << 0;
    // These two rows bracket the limit: 360 s left needs no refresh, 240 s left does. It is wider
    // than the one for lookups.
    QTest::newRow("6 minutes left") << qint64(3600 - 360) << false << 0;
    QTest::newRow("4 minutes left") << qint64(3600 - 240) << false << 1;
    QTest::newRow("forced") << qint64(0) << true << 1;
}

void tst_AuthClient::idTokenRefreshesWhenDueOrForced()
{
    QFETCH(qint64, secondsLater);
    QFETCH(bool, force);
    QFETCH(int, refreshes);
    Client client = makeClient();
    QVERIFY(signIn(*client.auth, newAccount(QStringLiteral("token"))));
    client.network->clear();

    m_clockOffsetSeconds = secondsLater;
    TextAnswer token;
    client.auth->idToken(force, token.callback());
    const bool answered = token.wait();
    QVERIFY(answered);
    QVERIFY2(std::holds_alternative<QString>(token.value()), qPrintable(errorOf(token.value())));
    // A refresh brings a token that the signIn() helper has not seen, so it is added to the
    // secrets here.
    m_secrets.append(std::get<QString>(token.value()));
    QCOMPARE(client.network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), refreshes);

    // A refreshed token counts from the refresh: asking again at the same moment sends nothing.
    TextAnswer again;
    // The clock is still shifted. In the "4 minutes left" row the refresh happened at 3360 s, so
    // the new token has its full 3600 s ahead; an expiry still counted from the sign-in would
    // cause a second refresh.
    client.auth->idToken(false, again.callback());
    QVERIFY(again.wait());
    m_clockOffsetSeconds = 0;
    QCOMPARE(client.network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), refreshes);
}

void tst_AuthClient::concurrentCallersShareOneRefresh()
{
    Client client = makeClient();
    QVERIFY(signIn(*client.auth, newAccount(QStringLiteral("shared"))));
    client.network->clear();

    TextAnswer first;
    TextAnswer second;
    // Both calls are forced, so each alone would refresh. No event runs between them, so the
    // second finds the first one's refresh under way and must wait for its result.
    client.auth->idToken(true, first.callback());
    client.auth->idToken(true, second.callback());
    QVERIFY(first.wait());
    QVERIFY(second.wait());
    QVERIFY(std::holds_alternative<QString>(first.value()));
    QCOMPARE(std::get<QString>(second.value()), std::get<QString>(first.value()));
    QCOMPARE(client.network->count(QStringLiteral("/securetoken.googleapis.com/v1/token")), 1);
}

void tst_AuthClient::refusedRefreshSignsOut()
{
    Client client = makeClient();
    const QString email = QStringLiteral("refused-%1@larkboard.test").arg(uniqueSuffix());
    // The id is needed later to disable the account, so newAccount() will not do.
    const QString localId = m_admin->createAccount(email, kPassword);
    QVERIFY(signIn(*client.auth, email));
    QTRY_COMPARE(client.states, QList<bool>{true});

    // The Secure Token service refuses to refresh for a disabled account.
    m_admin->disableAccount(localId);
    // Leaves 10 s, inside the 30 s limit of the lookup, so it has to refresh first and runs into
    // the refusal.
    m_clockOffsetSeconds = 3600 - 10;
    TextAnswer account;
    client.auth->fetchAccountEmail(account.callback());
    const bool answered = account.wait();
    m_clockOffsetSeconds = 0;
    QVERIFY(answered);
    QCOMPARE(errorOf(account.value()), QStringLiteral("USER_DISABLED"));
    // A refused refresh ends the session: the caller gets the service's message, and the listener
    // hears false.
    QVERIFY(!client.auth->isSignedIn());
    QTRY_COMPARE(client.states, (QList<bool>{true, false}));
    QCOMPARE(client.network->count(QStringLiteral("/accounts:lookup")), 0);
}

void tst_AuthClient::noSecretInAnyLogLine()
{
    // Runs last: every password and token the earlier cases used is known by now.
    QVERIFY(m_secrets.size() > 1);
    // With nothing recorded the search below would pass without proving anything.
    QVERIFY(!m_log->lines().isEmpty());
    const std::optional<QString> leak = m_log->lineContainingAny(m_secrets);
    // value_or() keeps the message expression valid when no line was found.
    QVERIFY2(!leak, qPrintable(leak.value_or(QString())));
}

QTEST_GUILESS_MAIN(tst_AuthClient)
#include "tst_authclient.moc"
