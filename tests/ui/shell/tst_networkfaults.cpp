// The program's window against a Firestore server that goes away, as a user sees it: the
// emulator (one of this test's own) killed and started again, suspended with SIGSTOP (the
// connection stays up and nothing answers), cut off for a moment by the network, and refusing
// one of the two documents. The live cards must come back to the server's figures with no
// action by the user, and say that their figures are not live while, and only while, they
// are not: the "cloud_off" mark in the header and the figures faded, after 3 s without a
// live subscription, gone within the frame of the first fresh snapshot.
//
// The times from each fault to the mark on screen and from recovery to the unmarked card are
// printed ("figure: ...").

#include "EmulatorAccounts.h"
#include "FirebaseTestSupport.h"
#include "OwnService.h"
#include "ProductPeers.h"
#include "ShellHarness.h"
#include "TcpRelay.h"
#include "controllers/StaleMark.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString kPassword = QStringLiteral("network-faults-pass");
const QStringList kCards{QStringLiteral("larkCard"), QStringLiteral("larkSCard")};

QString cardTotal(Shell &shell, const QString &card)
{
    QQuickItem *item = shell.item(card);
    QObject *text = item ? item->findChild<QObject *>(QStringLiteral("saleDataText")) : nullptr;
    return text ? text->property("text").toString() : QString();
}

/// The card as drawn: the mark in its header and the figures' opacity agree, or it is neither
/// marked nor unmarked.
enum class Look { Live, Marked, Mixed };

Look cardLook(Shell &shell, const QString &card)
{
    QQuickItem *item = shell.item(card);
    auto *mark = item ? item->findChild<QQuickItem *>(QStringLiteral("staleMark")) : nullptr;
    auto *figures = item ? item->findChild<QQuickItem *>(QStringLiteral("figures")) : nullptr;
    if (!mark || !figures)
        return Look::Mixed;
    if (!mark->isVisible() && qFuzzyCompare(figures->opacity(), 1.0))
        return Look::Live;
    if (mark->isVisible() && qFuzzyCompare(figures->opacity(), 0.6))
        return Look::Marked;
    return Look::Mixed;
}

/// What a screen reader hears about the card besides its name.
// What the card's description adds to its figures while they are not live: the part after them.
QString cardDescription(Shell &shell, const QString &card)
{
    QQuickItem *item = shell.item(card);
    auto *target = item ? item->findChild<QQuickItem *>(QStringLiteral("clickTarget")) : nullptr;
    QAccessibleInterface *accessible = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
    if (!accessible)
        return QStringLiteral("<no accessible>");
    const QString description = accessible->text(QAccessible::Description);
    const qsizetype end = description.indexOf(QStringLiteral(". "));
    return end < 0 ? QString() : description.mid(end + 2);
}

/// Every frame drawn, with how each card looked in it.
struct FrameLog
{
    explicit FrameLog(Shell &shell)
    {
        QObject::connect(shell.window, &QQuickWindow::frameSwapped, shell.window, [this, &shell] {
            Frame frame;
            for (const QString &card : kCards)
                frame.cards.append({cardLook(shell, card), cardTotal(shell, card)});
            frames.append(frame);
        });
    }
    struct Card
    {
        Look look;
        QString total;
    };
    struct Frame
    {
        QList<Card> cards;
    };
    /// Frames in which a card showed `total` while still marked, or was half marked.
    [[nodiscard]] int framesMarkedWith(int card, const QString &total) const
    {
        return static_cast<int>(std::count_if(frames.cbegin(), frames.cend(), [card, &total](const Frame &frame) {
            return frame.cards[card].look == Look::Mixed
                || (frame.cards[card].look == Look::Marked && frame.cards[card].total == total);
        }));
    }
    [[nodiscard]] int framesNotLive() const
    {
        return static_cast<int>(std::count_if(frames.cbegin(), frames.cend(), [](const Frame &frame) {
            return std::any_of(frame.cards.cbegin(), frame.cards.cend(),
                               [](const Card &card) { return card.look != Look::Live; });
        }));
    }
    QList<Frame> frames;
};

bool bothCardsLook(Shell &shell, Look look)
{
    return cardLook(shell, kCards[0]) == look && cardLook(shell, kCards[1]) == look;
}

/// Signs in from the view and waits for both cards' figures.
void signInAndWaitForFigures(Shell &shell, const QString &lark, const QString &larkS)
{
    const QString email = uniqueEmail(QStringLiteral("faults"));
    QVERIFY(createEmulatorAccount(email, kPassword));
    QVERIFY(QTest::qWaitForWindowExposed(shell.window));
    QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
    QTest::qWait(200); // laid out before the click
    signInFromTheView(shell, email, kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(shell.content(), QStringLiteral("controlView"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[0]), lark, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[1]), larkS, 15000);
    QVERIFY(bothCardsLook(shell, Look::Live));
}

QString projectRules()
{
    QFile file(QStringLiteral(LARKBOARD_FIRESTORE_RULES));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(!qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST"));
        QVERIFY(m_emulator.start());
        m_environment = EmulatorEnvironment::fromEnvironment();
        m_environment.firestoreHost = m_emulator.host();
    }

    void init()
    {
        // The program's Firestore client reads the variable, as it does at start-up.
        qputenv("FIRESTORE_EMULATOR_HOST", m_emulator.host().toUtf8());
    }

    void cardsFollowARestartedServerWithoutAnyAction()
    {
        const Settings settings = validTestSettings();
        EmulatorAdmin admin(m_environment);
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(1280, 164, 131, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(742, 58, 264, {}));
        Shell shell;
        signInAndWaitForFigures(shell, QStringLiteral("1280"), QStringLiteral("742"));
        FrameLog frames(shell);

        QElapsedTimer sinceKill;
        sinceKill.start();
        QVERIFY(m_emulator.kill());
        QTRY_VERIFY_WITH_TIMEOUT(bothCardsLook(shell, Look::Marked), 5000);
        const qint64 markedAfter = sinceKill.elapsed();
        QVERIFY2(markedAfter <= 5000, qPrintable(QString::number(markedAfter)));
        for (const QString &card : kCards) {
            QVERIFY2(cardDescription(shell, card).startsWith(QStringLiteral("Mất kết nối – số liệu lúc ")),
                     qPrintable(cardDescription(shell, card)));
        }
        if (const QString folder = qEnvironmentVariable("LARKBOARD_SCREENSHOTS"); !folder.isEmpty())
            QVERIFY(shell.window->grabWindow().save(folder + QStringLiteral("/cards-not-live.png")));
        QTest::qWait(1000); // an outage long enough for the reconnection pauses to grow
        QVERIFY(m_emulator.start());
        QElapsedTimer sinceReady;
        sinceReady.start();
        // The restarted server starts empty, which the cards say once the program watches both
        // documents there. Only then does the other system write the figures again: a fresh
        // emulator under load can miss a write that lands while it is still setting up a Listen
        // (it confirms the target, then never sends the change), which no real server does.
        const auto bothWatchedEmpty = [&shell] {
            return cardDescription(shell, kCards[0]) == StaleMark::kNoDocument
                && cardDescription(shell, kCards[1]) == StaleMark::kNoDocument;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            bothWatchedEmpty(),
            qPrintable(cardDescription(shell, kCards[0]) + u'|' + cardDescription(shell, kCards[1])), 90000);
        const qint64 watchedAfter = sinceReady.elapsed();
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(1301, 185, 131, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(750, 66, 264, {}));
        const qint64 writtenAfter = sinceReady.elapsed();
        QCOMPARE(shell.content(), QStringLiteral("controlView"));

        // The longest back-off pause, jitter included, bounds the wait; the figure is printed.
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[0]), QStringLiteral("1301"), 90000);
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[1]), QStringLiteral("750"), 90000);
        QTRY_VERIFY(bothCardsLook(shell, Look::Live));
        const qint64 recoveredAfter = sinceReady.elapsed() - writtenAfter;
        QCOMPARE(cardDescription(shell, kCards[0]), QString());
        // Fresh figures and the unmarked card come in the same frame.
        QTest::qWait(100);
        QCOMPARE(frames.framesMarkedWith(0, QStringLiteral("1301")), 0);
        QCOMPARE(frames.framesMarkedWith(1, QStringLiteral("750")), 0);
        // A fresh emulator takes seconds over its first requests; what the program adds is the
        // time from the server answering (the writes returned) to both cards showing the figures.
        qInfo("figure: connection refused -> both cards marked in %lld ms", markedAfter);
        qInfo("figure: the program watched the restarted emulator %lld ms after it reported ready; the emulator "
              "answered the writes %lld ms after it reported ready; both cards showed the new figures, unmarked, "
              "%lld ms after that",
              watchedAfter, writtenAfter, recoveredAfter);
        QCOMPARE(shell.login().loginStatus(), QStringLiteral("Loged"));
        QCOMPARE(shell.live.firestore.openStreamCount(), 1);
    }

    void aQuickReconnectionShowsNothing()
    {
        const Settings settings = validTestSettings();
        EmulatorAdmin admin(m_environment);
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(500, 10, 9, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(600, 12, 8, {}));
        TcpRelay relay(static_cast<quint16>(m_emulator.port()));
        qputenv("FIRESTORE_EMULATOR_HOST", relay.host().toUtf8());
        LogRecorder log;
        Shell shell;
        signInAndWaitForFigures(shell, QStringLiteral("500"), QStringLiteral("600"));
        FrameLog frames(shell);
        const int connectionsBefore = relay.connectionsRelayed();

        relay.cutAll(); // the stream breaks; the server is still there
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(501, 11, 9, {}));
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[0]), QStringLiteral("501"), 10000);
        QTest::qWait(4000); // past the grace, in case a mark were only late
        QVERIFY(relay.connectionsRelayed() > connectionsBefore);
        QVERIFY(log.lines().filter(QStringLiteral("Listen stream closed")).size() >= 1);
        QVERIFY(!frames.frames.isEmpty());
        QCOMPARE(frames.framesNotLive(), 0);
    }

    void aSuspendedServerIsNoticed()
    {
        const Settings settings = validTestSettings();
        EmulatorAdmin admin(m_environment);
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(700, 20, 10, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(800, 30, 10, {}));
        Shell shell;
        signInAndWaitForFigures(shell, QStringLiteral("700"), QStringLiteral("800"));

        QElapsedTimer sinceStop;
        sinceStop.start();
        QVERIFY(m_emulator.pause());
        QTRY_VERIFY_WITH_TIMEOUT(bothCardsLook(shell, Look::Marked), 60000);
        const qint64 markedAfter = sinceStop.elapsed();
        QVERIFY2(markedAfter <= 45000, qPrintable(QString::number(markedAfter)));

        qInfo("figure: server suspended (SIGSTOP) -> both cards marked in %lld ms", markedAfter);

        // Resumed, the server answers the Listen the program opened meanwhile: the cards are live
        // again without any new figure. Only then is the next figure written. Written sooner, a
        // busy emulator that is still waking may take the write before it has registered that
        // Listen, and then never send the change.
        QVERIFY(m_emulator.resume());
        QElapsedTimer sinceResume;
        sinceResume.start();
        QTRY_VERIFY_WITH_TIMEOUT(bothCardsLook(shell, Look::Live), 90000);
        qInfo("figure: server resumed -> both cards live again in %lld ms", sinceResume.elapsed());
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(701, 21, 10, {}));
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[0]), QStringLiteral("701"), 90000);
        QVERIFY(bothCardsLook(shell, Look::Live));
        qInfo("figure: written after the resume -> new figures in %lld ms", sinceWrite.elapsed());
        QCOMPARE(shell.live.firestore.openStreamCount(), 1);
    }

    void aRefusedDocumentMarksOnlyItsCard()
    {
        const Settings settings = validTestSettings();
        EmulatorAdmin admin(m_environment);
        admin.writeDocument(QStringLiteral("LARK"), settings.larkDocument, productFields(900, 40, 10, {}));
        admin.writeDocument(QStringLiteral("LARKS"), settings.larkSDocument, productFields(950, 45, 10, {}));
        // The second product's documents become unreadable for everyone.
        const QString rules = QStringLiteral("rules_version = '2';\n"
                                             "service cloud.firestore {\n"
                                             "  match /databases/{database}/documents {\n"
                                             "    match /LARK/{id} { allow read: if request.auth != null; }\n"
                                             "    match /LARKS/{id} { allow read: if false; }\n"
                                             "  }\n"
                                             "}\n");
        QVERIFY(setRules(admin, rules));
        Shell shell;
        const QString email = uniqueEmail(QStringLiteral("refused"));
        QVERIFY(createEmulatorAccount(email, kPassword));
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QTRY_COMPARE(shell.content(), QStringLiteral("loginScreen"));
        QTest::qWait(200);
        signInFromTheView(shell, email, kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(cardTotal(shell, kCards[0]), QStringLiteral("900"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(cardLook(shell, kCards[1]), Look::Marked, 15000);
        QCOMPARE(cardLook(shell, kCards[0]), Look::Live);
        QCOMPARE(cardDescription(shell, kCards[1]), QStringLiteral("Mất kết nối"));
        QVERIFY(setRules(admin, projectRules()));
    }

private:
    bool setRules(EmulatorAdmin &admin, const QString &rules)
    {
        const QUrl url(QStringLiteral("http://%1/emulator/v1/projects/%2:securityRules")
                           .arg(m_environment.firestoreHost, m_environment.projectId));
        const QJsonObject body{
            {QStringLiteral("rules"),
             QJsonObject{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("content"), rules}}}}}}};
        const EmulatorAdmin::Answer answer = admin.request("PUT", url, body, "owner");
        if (answer.status != 200)
            qWarning() << "rules not accepted:" << answer.status << answer.body;
        return answer.status == 200;
    }

    OwnService m_emulator{QStringLiteral("firestore")};
    EmulatorEnvironment m_environment;
};

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
