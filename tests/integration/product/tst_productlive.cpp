/*
 * Drives the product controller as a signed-in client of the Auth and Firestore emulators, while a
 * separate admin helper seeds and reads the same documents behind its back. Changes cross in both
 * directions: an admin write is awaited in the controller's figures, and a controller edit is
 * awaited in the stored array. Every test starts from the two documents that init() writes, so
 * none relies on what an earlier one left. Delivery is asynchronous, so a check that something did
 * not happen comes after a later event has been seen to arrive. Captured console lines serve as a
 * count of deliveries.
 */
#include "ConsoleCapture.h"
#include "ProductPeers.h"
#include "models/WeekNumber.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace larkboard;
using namespace larkboard::test;

/// Live figures and target writes of the product data controller against the real emulators.
class TestProductLive : public QObject
{
    Q_OBJECT

private:
    EmulatorEnvironment m_environment = EmulatorEnvironment::fromEnvironment();
    // Built from m_environment, so it has to stay declared after it: members are initialised in
    // declaration order.
    EmulatorAdmin m_admin{m_environment};
    // Shared by both accounts, which lets signedInClient() take the email alone.
    QString m_password = QStringLiteral("pw-") + uniqueSuffix();
    QString m_chief = QStringLiteral("chief-%1@larkboard.test").arg(uniqueSuffix());
    QString m_seller = QStringLiteral("sales-%1@larkboard.test").arg(uniqueSuffix());
    ConsoleCapture m_console;
    // Both ids are replaced by init() before each test, so a client has to be created inside the
    // test that uses it.
    QString m_larkId;
    QString m_larkSId;
    // The program's clock, set by hand: the current week is the one of this moment, whatever the date.
    const QDateTime m_now{QDate(2026, 12, 14), QTime(10, 0)};
    // Initialised from m_now and so declared after it. Stored entries are placed relative to this
    // week, for example m_week - 1 for last week's target.
    const qint64 m_week = weekNumber(m_now.date());

    /// The Lark totals written to the console since the last clear.
    [[nodiscard]] int totalLines(qint64 saleData) const { return m_console.count(QString::number(saleData)); }

    // The hand-set clock goes in before the sign-in, so the controller never works with another
    // week. The client is not listening yet; each test calls onStartListner() itself.
    std::unique_ptr<ProductClient> signedInClient(const QString &email)
    {
        auto client = std::make_unique<ProductClient>(m_environment, m_larkId, m_larkSId);
        client->services.clock.current = m_now;
        client->signIn(email, m_password);
        return client;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so a run without emulators
        // stops at this message instead of in a series of timeouts.
        QVERIFY2(!m_environment.firestoreHost.isEmpty() && !m_environment.authHost.isEmpty(),
                 "run through ctest: the emulators' addresses come from the fixtures");
        (void)m_admin.createAccount(m_chief, m_password);
        (void)m_admin.createAccount(m_seller, m_password);
    }

    void init()
    {
        m_larkId = freshDocumentId(QStringLiteral("Lark"));
        m_larkSId = freshDocumentId(QStringLiteral("LarkS"));
        // The first number is the sales total; the second and third are compared with each other,
        // here 5 against 9. Last week has a target of 70 and this week one of 200.
        m_admin.writeDocument(QStringLiteral("LARK"), m_larkId,
                              productFields(100, 5, 9, {restEntry(m_week - 1, 70), restEntry(m_week, 200)}));
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(40, 3, 3, {}));
        // The capture outlives a single test, so lines from the previous one would otherwise be
        // counted.
        m_console.lines.clear();
    }

    void restWritesReachTheFiguresAndADeletionChangesNothing()
    {
        const auto client = signedInClient(m_chief);
        ProductItemController &products = *client->products;
        products.onStartListner();
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLark(), 100, 20000);
        QTRY_COMPARE(products.saleDataLarkS(), 40);
        // The difference is given without its sign: 5 against 9 is 4, and larkIsUp() carries the
        // direction.
        QCOMPARE(products.larkCompare(), 4);
        QVERIFY(!products.larkIsUp());
        QCOMPARE(products.larkTarget(), 200);
        // Sales over this week's target: 100 / 200.
        QCOMPARE(products.percentLark(), 0.5);
        QCOMPARE(products.larkTargetsList().size(), 2);

        m_admin.writeDocument(QStringLiteral("LARK"), m_larkId, productFields(300, 12, 2, {restEntry(m_week, 200)}));
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLark(), 300, 20000);
        QCOMPARE(products.larkCompare(), 10);
        QVERIFY(products.larkIsUp());
        // 300 / 200: the ratio is not capped at 1 when the target is exceeded.
        QCOMPARE(products.percentLark(), 1.5);
        QCOMPARE(products.larkTargetsList().size(), 1);

        // Events of one stream arrive in order: once LarkS shows the later write, the deletion
        // of the Lark document has been delivered and must have left Lark's figures alone.
        m_admin.deleteDocument(QStringLiteral("LARK"), m_larkId);
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(41, 3, 3, {}));
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLarkS(), 41, 20000);
        QCOMPARE(products.saleDataLark(), 300);
        QCOMPARE(products.larkTarget(), 200);
        QCOMPARE(products.larkTargetsList().size(), 1);
        QVERIFY(!products.lark()->stale());
    }

    // Each delivery of the Lark document writes its total to the console, so a subscription
    // surviving a sign-out would show up as a second line for the same total.
    void signOutAndInKeepsOneSubscriptionPerDocument()
    {
        const auto client = signedInClient(m_chief);
        ProductItemController &products = *client->products;
        products.onStartListner();
        products.onStartListner(); // a second call while subscribed only logs
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLark(), 100, 20000);

        for (int cycle = 0; cycle < 3; ++cycle) {
            client->auth.signOut();
            products.stopListeners();
            QCOMPARE(products.activeSubscriptionCount(), 0);
            client->signIn(m_chief, m_password);
            // Cleared between stopping and starting again, so that the count below covers the new
            // subscription alone.
            m_console.lines.clear();
            products.onStartListner();
            // The new subscription delivers the current content again, once.
            QTRY_COMPARE_WITH_TIMEOUT(totalLines(100), 1, 20000);
            // One for each of the two documents, however many cycles have run.
            QCOMPARE(products.activeSubscriptionCount(), 2);
        }
        QCOMPARE(products.saleDataLark(), 100); // kept through every sign-out

        m_console.lines.clear();
        m_admin.writeDocument(QStringLiteral("LARK"), m_larkId, productFields(777, 1, 1, {}));
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLark(), 777, 20000);
        // Serves as a marker: once 42 has arrived, a duplicate delivery of the earlier 777 would
        // have been logged too, so the count below can be exact.
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(42, 3, 3, {}));
        QTRY_COMPARE_WITH_TIMEOUT(products.saleDataLarkS(), 42, 20000);
        QCOMPARE(totalLines(777), 1);
        QCOMPARE(m_console.count(QStringLiteral("onstart listener")), 0);
    }

    void addAndDeleteChangeTheStoredArray()
    {
        // Replaces the document from init() with one that has no target for this week; otherwise
        // the addition below would be refused.
        m_admin.writeDocument(
            QStringLiteral("LARK"), m_larkId,
            productFields(100, 5, 9,
                          {restEntry(m_week - 3, 10),
                           restEntry(m_week - 2, 20,
                                     {{QStringLiteral("note"),
                                       QJsonObject{{QStringLiteral("stringValue"), QStringLiteral("kept")}}}}),
                           restEntry(m_week - 1, 30)}));
        const auto client = signedInClient(m_chief);
        ProductItemController &products = *client->products;
        products.onStartListner();
        QTRY_COMPARE_WITH_TIMEOUT(products.larkTargetsList().size(), 3, 20000);

        // The leading zero is dropped: the text "0450" is stored as the number 450.
        products.onCreateNewTarget(QStringLiteral("Lark"), products.newTargetEntry(QStringLiteral("0450")));
        const QList<QPair<qint64, qint64>> added{{m_week - 3, 10}, {m_week - 2, 20}, {m_week - 1, 30}, {m_week, 450}};
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId), added, 20000);
        // The stored array can change before the controller hears of it. Its own snapshot must
        // hold the new entry before the next attempt.
        QTRY_COMPARE_WITH_TIMEOUT(products.larkTarget(), 450, 20000);

        // A second target for this week is refused and nothing is written.
        QSignalSpy alerts(&products, &ProductItemController::alertRequested);
        products.onCreateNewTarget(QStringLiteral("Lark"), products.newTargetEntry(QStringLiteral("9")));
        // Compared without waiting, so the refusal has to be raised within the call itself, from
        // the snapshot already held.
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("Target đã được đặt!"));

        // Position 0 is the oldest row, 10 for m_week - 3. The exact list expected next also shows
        // that the refused 9 was never stored.
        products.onDeleteTarget(QStringLiteral("Lark"), 0);
        const QList<QPair<qint64, qint64>> deleted{{m_week - 2, 20}, {m_week - 1, 30}, {m_week, 450}};
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId), deleted, 20000);
        // The note sits on the entry of m_week - 2, which has by now been through both an addition
        // and a deletion of its neighbours.
        const auto document = m_admin.readDocument(QStringLiteral("LARK"), m_larkId);
        QVERIFY(QJsonDocument(*document).toJson().contains("kept")); // another writer's field went back as it was
        QCOMPARE(document->value(QStringLiteral("fields")).toObject().value(QStringLiteral("saleData")),
                 QJsonValue(integerValue(100)));
    }

    void staleWritesLoseNothingAndDuplicateNothing()
    {
        // The same account twice, but each client has its own connection and its own snapshot,
        // which is what lets them disagree.
        const auto first = signedInClient(m_chief);
        const auto second = signedInClient(m_chief);
        for (ProductClient *client : {first.get(), second.get()})
            client->products->onStartListner();
        QTRY_COMPARE_WITH_TIMEOUT(first->products->larkTargetsList().size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(second->products->larkTargetsList().size(), 2, 20000);

        // Both delete from the same snapshot in one turn of the event loop: one of the two
        // writes meets a stale precondition and must redo its removal on fresh content.
        first->products->onDeleteTarget(QStringLiteral("Lark"), 0);
        // Row 1 is this week's entry only in the old snapshot. If the first deletion lands before
        // this one, a single row is left, so the retry has to find the entry itself and not its
        // position.
        second->products->onDeleteTarget(QStringLiteral("Lark"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId),
                                  (QList<QPair<qint64, qint64>>{}), 20000);

        // Both add this week's target from the same (empty) snapshot: exactly one entry lands.
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(40, 3, 3, {restEntry(m_week - 1, 5)}));
        // Both clients must have seen that this week is free, or one could refuse at once without
        // any write being contested.
        QTRY_COMPARE_WITH_TIMEOUT(first->products->larkSTargetsList().size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(second->products->larkSTargetsList().size(), 1, 20000);
        QSignalSpy firstRefusals(first->products, &ProductItemController::alertRequested);
        QSignalSpy secondRefusals(second->products, &ProductItemController::alertRequested);
        first->products->onCreateNewTarget(QStringLiteral("LarkS"),
                                           first->products->newTargetEntry(QStringLiteral("11")));
        second->products->onCreateNewTarget(QStringLiteral("LarkS"),
                                            second->products->newTargetEntry(QStringLiteral("22")));
        // The losing client learns of the other's entry only when its write is retried, so its
        // refusal comes later and has to be awaited.
        QTRY_COMPARE_WITH_TIMEOUT(firstRefusals.count() + secondRefusals.count(), 1, 20000);
        // The client that was refused is the loser: no refusal at the first means its 11 was
        // stored.
        const qint64 winner = firstRefusals.isEmpty() ? 11 : 22;
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARKS"), m_larkSId),
                                  (QList<QPair<qint64, qint64>>{{m_week - 1, 5}, {m_week, winner}}), 20000);

        // A deletion from a snapshot older than someone else's addition keeps that addition.
        first->products->stopListeners();
        // The first client no longer listens, so it does not learn of the entry for m_week + 1;
        // its row 0 is still the one for m_week - 1.
        m_admin.writeDocument(
            QStringLiteral("LARKS"), m_larkSId,
            productFields(40, 3, 3, {restEntry(m_week - 1, 5), restEntry(m_week, winner), restEntry(m_week + 1, 99)}));
        // Stopping the listeners does not prevent edits; the controller still writes from the last
        // snapshot it had.
        first->products->onDeleteTarget(QStringLiteral("LarkS"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARKS"), m_larkSId),
                                  (QList<QPair<qint64, qint64>>{{m_week, winner}, {m_week + 1, 99}}), 20000);

        // The entry the first client saw is already gone, so its retry removes nothing else,
        // while the second, up to date, removes this week's entry.
        QTRY_COMPARE_WITH_TIMEOUT(second->products->larkSTargetsList().size(), 2, 20000);
        second->products->stopListeners();
        // The same position means different entries: m_week - 1 for the first client, this week's
        // for the second. Removing by position would also take the entry of m_week + 1.
        first->products->onDeleteTarget(QStringLiteral("LarkS"), 0);
        second->products->onDeleteTarget(QStringLiteral("LarkS"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARKS"), m_larkSId),
                                  (QList<QPair<qint64, qint64>>{{m_week + 1, 99}}), 20000);
    }

    // The seller's account may read the documents, as the two rows arriving show, but the server
    // turns its writes down.
    void rulesRefuseANonAdministrator()
    {
        const auto client = signedInClient(m_seller);
        ProductItemController &products = *client->products;
        products.onStartListner();
        QTRY_COMPARE_WITH_TIMEOUT(products.larkTargetsList().size(), 2, 20000);
        const auto before = storedTargets(m_admin, QStringLiteral("LARK"), m_larkId);

        const QVariantList rowsBefore = products.larkTargetsList();
        // Attached before the first edit and kept to the end, so its count accumulates: one notice
        // after the deletion, two after the addition.
        QSignalSpy notices(&client->notices, &Notices::requested);

        // The client-side check is passed on purpose: the rules are the real guard. The refusal is
        // said in the window, with the server's reason, and the list still shows what is stored.
        products.onDeleteTarget(QStringLiteral("Lark"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_console.lines.join(u'\n').contains(QStringLiteral("Lark target write failed")),
                                 20000);
        // Not awaited: the notice must be out by the time the console line is seen, and only once.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Không lưu được target"));
        const QString reason = notices.at(0).at(1).toString();
        QVERIFY2(reason.startsWith(QStringLiteral("Lark: ")) && reason.contains(QStringLiteral("PERMISSION_DENIED")),
                 qPrintable(reason));
        QCOMPARE(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId), before);
        QCOMPARE(products.larkTargetsList(), rowsBefore);

        // So is a refused addition.
        const auto entry = TargetEntry::fromQuantityText(QStringLiteral("300"), m_now);
        QVERIFY(entry);
        // This week's target is taken away first. With it in place the controller would refuse the
        // addition itself and the server's rules would not be reached.
        m_admin.writeDocument(QStringLiteral("LARK"), m_larkId, productFields(100, 5, 9, {restEntry(m_week - 1, 70)}));
        QTRY_COMPARE_WITH_TIMEOUT(products.larkTargetsList().size(), 1, 20000);
        const QVariantList oneRow = products.larkTargetsList();
        products.onCreateNewTarget(QStringLiteral("Lark"), *entry);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, 20000);
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("Không lưu được target"));
        QCOMPARE(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId),
                 (QList<QPair<qint64, qint64>>{{m_week - 1, 70}}));
        // Whole rows are compared, so an entry shown ahead of the server's answer must have been
        // withdrawn again.
        QCOMPARE(products.larkTargetsList(), oneRow);
    }
};

// Supplies a QCoreApplication, whose event loop the waits need, without requiring a display. The
// moc include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProductLive)
#include "tst_productlive.moc"
