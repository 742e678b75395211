/*
 * Drives the product cards and the target manager in one window with synthetic mouse and key
 * events, then checks the result in QML properties, in controller state and in the documents
 * stored in the emulator. Figures travel from the admin's writes through the client's listener to
 * the cards; targets travel from the form or a cancel icon to the stored document and back to the
 * list. The test functions share one client, one window and two documents and run in declaration
 * order, and later ones rely on what earlier ones leave behind, such as the total of 4250000 or
 * the third target.
 */
#include "ProductPeers.h"
#include "QuickItems.h"
#include "controllers/MenuController.h"
#include "controllers/TargetController.h"
#include "models/WeekNumber.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin has to be referenced from the executable, otherwise the linker
// may drop it and "import Larkboard" fails at run time.
Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

// The control strip the root view shows, at a size unit of 1000, and a target manager beside it.
const QByteArray Views = R"(
import QtQuick
import Larkboard

Window {
    id: window
    required property url avatarUrl
    width: 800
    height: 600
    visible: true
    color: Theme.page
    ControlStrip {
        sizeUnit: 1000
        avatarUrl: window.avatarUrl
    }
    TargetManager {
        objectName: "manager"
        x: 290
        y: 10
        productName: "Lark"
        figures: ProductItemController.figures("Lark")
        sizeUnit: 1000
    }
}
)";

} // namespace

/// The product views with real controllers in a real window.
class TestProductViews : public QObject
{
    Q_OBJECT

private:
    EmulatorEnvironment m_environment = EmulatorEnvironment::fromEnvironment();
    // Built from m_environment, so it must stay declared after it; m_week depends on m_now in the
    // same way.
    EmulatorAdmin m_admin{m_environment};
    QString m_password = QStringLiteral("pw-") + uniqueSuffix();
    QString m_chief = QStringLiteral("chief-%1@larkboard.test").arg(uniqueSuffix());
    QString m_larkId = freshDocumentId(QStringLiteral("Lark"));
    QString m_larkSId = freshDocumentId(QStringLiteral("LarkS"));
    // The program's clock, set by hand: the current week is the one of this moment, whatever the date.
    const QDateTime m_now{QDate(2026, 12, 14), QTime(10, 0)};
    const qint64 m_week = weekNumber(m_now.date());
    std::unique_ptr<ProductClient> m_client;
    // Declared after m_client so that, even without cleanupTestCase, the views are destroyed
    // before the controllers they are bound to.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;

    template<typename T = QQuickItem>
    T *item(const char *name)
    {
        // Gives null when no object has the name. The search follows QObject parents, not the
        // visual tree.
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    /// The alert panels open now, by their message.
    QStringList openAlerts()
    {
        QStringList messages;
        for (QObject *object : m_window->findChildren<QObject *>()) {
            // The engine appends a generated suffix to the class name of a QML type, so only the
            // beginning can be compared.
            if (QByteArray(object->metaObject()->className()).startsWith("AlertPanel")
                && object->property("visible").toBool())
                messages.append(object->property("message").toString());
        }
        return messages;
    }

    void closeAlerts()
    {
        for (QObject *object : m_window->findChildren<QObject *>()) {
            if (QByteArray(object->metaObject()->className()).startsWith("AlertPanel"))
                QMetaObject::invokeMethod(object, "close");
        }
        // Waits until no panel is visible, since the tests compare the whole list of open alerts
        // and a leftover message would break the next comparison.
        QTRY_VERIFY(openAlerts().isEmpty());
    }

    // The keys go to whichever item has the focus, so a test must click the input field first.
    void typeText(const char *text)
    {
        for (const char *character = text; *character; ++character)
            QTest::keyClick(m_window, *character);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before the engine loads any Qt Quick Controls type; later
        // calls have no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        (void)m_admin.createAccount(m_chief, m_password);
        // LARK starts with targets for the two weeks before the current one and none for m_week
        // itself, which leaves room for addFormWritesThisWeeksTarget to add one.
        m_admin.writeDocument(
            QStringLiteral("LARK"), m_larkId,
            productFields(1280, 164, 131, {restEntry(m_week - 2, 1700), restEntry(m_week - 1, 1750)}));
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(742, 58, 264, {}));
        m_client = std::make_unique<ProductClient>(m_environment, m_larkId, m_larkSId);
        m_client->services.clock.current = m_now;
        m_client->services.windowPlugin.answer({ScreenGeometry{QRectF(0, 0, 1920, 1100), 1.0}, {}});
        m_client->signIn(m_chief, m_password);
        m_client->products->onStartListner();

        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        // avatarUrl is a required property of the root window: without a value set before loadData
        // the window is not created and rootObjects() stays empty.
        m_engine->setInitialProperties(
            {{QStringLiteral("avatarUrl"), QUrl(QStringLiteral("https://avatar.invalid/a.jpg"))}});
        m_engine->loadData(Views);
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        // The engine goes first because its QML objects still refer to controllers reached through
        // the client.
        m_engine.reset();
        m_client.reset();
    }

    void cardsFollowTheDocuments()
    {
        QTRY_COMPARE_WITH_TIMEOUT(
            item("larkCard")->findChild<QObject *>(QStringLiteral("saleDataText"))->property("text").toString(),
            QStringLiteral("1280"), 20000);
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(4250000, 58, 264, {}));
        auto *larkS = item("larkSCard");
        QTRY_COMPARE_WITH_TIMEOUT(
            larkS->findChild<QObject *>(QStringLiteral("saleDataText"))->property("text").toString(),
            QStringLiteral("4250000"), 20000);
        // 58 against 264 is a fall of 206. The text carries no sign, so the colour tells the
        // direction: red here, and green for LARK, where 164 against 131 is a rise.
        QCOMPARE(larkS->findChild<QObject *>(QStringLiteral("compareText"))->property("text").toString(),
                 QStringLiteral("206"));
        QCOMPARE(larkS->findChild<QObject *>(QStringLiteral("compareText"))->property("color").value<QColor>(),
                 QColor("#F44336"));
        QCOMPARE(
            item("larkCard")->findChild<QObject *>(QStringLiteral("compareText"))->property("color").value<QColor>(),
            QColor("#3CC480"));
        saveScreenshot(m_window, QStringLiteral("product-strip.png"),
                       item("strip")->mapRectToScene(item("strip")->childrenRect()).toRect());
    }

    void aReachedTargetIsSaidOnTheCard()
    {
        auto *larkS = item("larkSCard");
        const QString figures = QStringLiteral("Tổng sức bán 4250000, giảm 206 sp so với hôm qua");
        // The boundary of a reached target: 4250000 sold against a target of 4250000 counts as
        // reached, while 4250001 in the next write is one short and removes the addition.
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId,
                              productFields(4250000, 58, 264, {restEntry(m_week, 4250000)}));
        QTRY_COMPARE_WITH_TIMEOUT(larkS->property("spokenDescription").toString(),
                                  figures + QStringLiteral(", đã đạt target tuần 4250000"), 20000);
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId,
                              productFields(4250000, 58, 264, {restEntry(m_week, 4250001)}));
        QTRY_COMPARE_WITH_TIMEOUT(larkS->property("spokenDescription").toString(), figures, 20000);
        m_admin.writeDocument(QStringLiteral("LARKS"), m_larkSId, productFields(4250000, 58, 264, {}));
        QTRY_COMPARE_WITH_TIMEOUT(larkS->property("spokenDescription").toString(), figures, 20000);
    }

    void cardClickWidensAtOnceAndSelectsLater()
    {
        auto &panel = m_client->services.context->registry().lookup<ControlPanelController>();
        const qsizetype framesBefore = m_client->services.windowPlugin.frames.size();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("larkCard")));
        // Compared without waiting, because the window's frame must change within the click itself
        // while currentMenu is still "none".
        QCOMPARE(m_client->services.windowPlugin.frames.size(), framesBefore + 1);
        QCOMPARE(m_client->services.windowPlugin.frames.constLast(), m_client->window->detailingFrame());
        QCOMPARE(panel.currentMenu(), QStringLiteral("none"));
        QTRY_COMPARE(panel.currentMenu(), QStringLiteral("Lark"));
        // Only the lower bound is checked: the selection must not come sooner than about 200 ms
        // after the click, and a slow machine may take longer.
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(item("larkCard")->findChild<QObject *>(QStringLiteral("header"))->property("colour").value<QColor>(),
                 QColor("#06054D"));
    }

    void twoQuickClicksEndWithTheSecondSelected()
    {
        auto &panel = m_client->services.context->registry().lookup<ControlPanelController>();
        QStringList seen;
        // The lambda writes to a local list while the receiver is the test object, which outlives
        // this function; hence the disconnect at the end.
        connect(&panel, &ControlPanelController::currentMenuChanged, this, [&] { seen.append(panel.currentMenu()); });
        const qsizetype framesBefore = m_client->services.windowPlugin.frames.size();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("larkSCard")));
        // The second click comes 50 ms after the first, well before the first selection is due.
        // Both selections must still arrive, in click order, and each click sets a frame of its
        // own. Lark is still selected from the previous function, so LarkS shows up as a change.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("larkCard")), 50);
        QCOMPARE(m_client->services.windowPlugin.frames.size(), framesBefore + 2);
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("LarkS"), QStringLiteral("Lark")}));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("larkSCard")));
        QTRY_COMPARE(panel.currentMenu(), QStringLiteral("LarkS"));
        disconnect(&panel, nullptr, this, nullptr);
    }

    void addFormWritesThisWeeksTarget()
    {
        auto &targets = m_client->services.context->registry().lookup<TargetController>();
        // The two targets written in initTestCase, once the listener has delivered them.
        QTRY_COMPARE(item<QQuickItem>("targetList")->property("count").toInt(), 2);
        QVERIFY(!targets.isAddTarget());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("openForm")));
        QVERIFY(targets.isAddTarget());
        QTRY_VERIFY(item("addForm")->isVisible());

        // Nothing typed: "Thêm" adds nothing and the form stays open.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("addButton")));
        QVERIFY(targets.isAddTarget());

        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("quantity")));
        // The letter, the dash and the space are rejected, which leaves 0, 4, 5 and 0. The field
        // keeps the leading zero as text, while the stored target below is the number 450.
        typeText("0a4-5 0");
        QCOMPARE(item("quantity")->property("text").toString(), QStringLiteral("0450"));
        saveScreenshot(m_window, QStringLiteral("target-manager.png"),
                       item("manager")->mapRectToScene(item("manager")->boundingRect()).toRect());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("addButton")));
        QVERIFY(!targets.isAddTarget());
        QCOMPARE(item("quantity")->property("text").toString(), QString());
        // Reads the document back from the emulator, so it proves the write arrived and left the
        // two earlier targets in place. The list count after it proves the change also came back
        // to the view.
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId),
                                  (QList<QPair<qint64, qint64>>{{m_week - 2, 1700}, {m_week - 1, 1750}, {m_week, 450}}),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(item<QQuickItem>("targetList")->property("count").toInt(), 3, 20000);

        // A second one for this week is refused with the alert, and the form closes all the same.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("openForm")));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("quantity")));
        typeText("7");
        // The spy must exist before the click, as the refusal is emitted during it and counted
        // right after.
        QSignalSpy refusals(m_client->products, &ProductItemController::alertRequested);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item("addButton")));
        QCOMPARE(refusals.count(), 1);
        QVERIFY(!targets.isAddTarget());
    }

    void tapWarnsAndLongPressDeletes()
    {
        // The icon's position is measured once and used for both the tap and the long press, so
        // the list gets time to settle first.
        QTest::qWait(300);
        const QList<QQuickItem *> icons = findAllNamed(m_window->contentItem(), QStringLiteral("cancelIcon"));
        // Two targets from initTestCase and the one added by addFormWritesThisWeeksTarget.
        QCOMPARE(icons.size(), 3);
        QQuickItem *first = icons.constFirst();
        // The order of the found items need not be the order on screen, so the topmost icon is
        // picked by its scene position. It belongs to the oldest target, m_week - 2.
        for (QQuickItem *icon : icons) {
            if (icon->mapToScene({0, 0}).y() < first->mapToScene({0, 0}).y())
                first = icon;
        }
        const QPoint point = centreOf(first);

        QTest::mouseClick(m_window, Qt::LeftButton, {}, point);
        QTRY_COMPARE(openAlerts(), QStringList{QStringLiteral("Nhấn giữ để xóa!")});
        // The tap must only warn: all three targets are still stored.
        QCOMPARE(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId).size(), 3);
        closeAlerts();

        QTest::mousePress(m_window, Qt::LeftButton, {}, point);
        // Waiting runs the event loop, so the long press can be recognised while the button is
        // still down.
        QTest::qWait(1200);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, point);
        QTRY_COMPARE(openAlerts(), QStringList{QStringLiteral("Đã xóa target tuần: %1").arg(m_week - 2)});
        QTRY_COMPARE_WITH_TIMEOUT(storedTargets(m_admin, QStringLiteral("LARK"), m_larkId),
                                  (QList<QPair<qint64, qint64>>{{m_week - 1, 1750}, {m_week, 450}}), 20000);
        closeAlerts();
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestProductViews)
#include "tst_productviews.moc"
