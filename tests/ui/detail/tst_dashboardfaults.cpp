// The dashboard against a sales-history service that is down or hangs (a service of this test's
// own, stopped or paused with SIGSTOP so that it accepts connections and never answers): the page
// stays usable, nothing made up is shown, and the next fetch after the service returns works.

#include "ConsoleCapture.h"
#include "DashboardProgram.h"
#include "OwnService.h"
#include "QuickItems.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

class TestDashboardFaults : public QObject
{
    Q_OBJECT

private:
    OwnService m_sales{QStringLiteral("sales")};
    std::unique_ptr<DashboardProgram> m_program;
    QQuickWindow *m_window = nullptr;

    [[nodiscard]] QString textOf(const QString &name) const { return test::textOf(m_window, name); }

    /// The page answers a click on its close control at once: the event loop is free.
    void closeThroughThePage()
    {
        clickNamed(m_window, QStringLiteral("closeButton"));
        QCOMPARE(m_program->panel->currentMenu(), QStringLiteral("none"));
        QTRY_VERIFY(!findNamed(m_window->contentItem(), QStringLiteral("detailPage")));
    }

    void expectNothingShown()
    {
        QVERIFY(m_program->history->listData().isEmpty());
        QCOMPARE(m_program->history->totalTicket(), 0);
        QCOMPARE(textOf(QStringLiteral("totalText")), QStringLiteral("0"));
    }

    /// A fetch against the service as it is now fills the page.
    void expectAWorkingFetch(const QString &product)
    {
        m_program->open(product);
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 15000);
        QVERIFY(m_program->history->totalTicket() > 0);
        QTRY_COMPARE(textOf(QStringLiteral("totalText")), m_program->history->totalTicketText());
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Our own service checks this token; the program under test sends it.
        qputenv("LARKBOARD_SALES_TOKEN", QByteArray(512, 'f'));
        QVERIFY(m_sales.start());
        qputenv("LARKBOARD_TEST_SALES_HOST", "127.0.0.1");
        qputenv("LARKBOARD_TEST_SALES_PORT", QByteArray::number(m_sales.port()));
        m_program = std::make_unique<DashboardProgram>();
        m_window = m_program->show();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        expectAWorkingFetch(QStringLiteral("Lark"));
        closeThroughThePage();
    }

    void cleanupTestCase()
    {
        (void)m_sales.resume();
        m_program.reset();
    }

    void serviceDown()
    {
        ConsoleCapture console;
        QVERIFY(m_sales.kill());
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(findNamed(m_window->contentItem(), QStringLiteral("detailPage")));
        // The failure goes to the console only; the page shows nothing made up.
        QTRY_VERIFY_WITH_TIMEOUT(console.lines.filter(QStringLiteral("sales history: ")).size() == 1, 15000);
        expectNothingShown();
        QCOMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        closeThroughThePage();

        QVERIFY(m_sales.start());
        expectAWorkingFetch(QStringLiteral("LarkS"));
        closeThroughThePage();
    }

    void serviceHanging()
    {
        QVERIFY(m_sales.pause());
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(findNamed(m_window->contentItem(), QStringLiteral("detailPage")));
        QTest::qWait(2000);
        expectNothingShown();

        // Still usable while the request hangs: the other product's page, then closing.
        m_program->open(QStringLiteral("LarkS"));
        QTRY_COMPARE(textOf(QStringLiteral("title")), QStringLiteral("Doanh số bán hàng LarkS"));
        expectNothingShown();
        closeThroughThePage();

        // The service wakes up: the next fetch works, and nothing from the requests it was
        // sitting on (dropped by the newer fetches) takes the place of its answer.
        QVERIFY(m_sales.resume());
        expectAWorkingFetch(QStringLiteral("Lark"));
        const QList<SaleDataModel> lark = m_program->history->saleDataList();
        const qint64 larkTotal = m_program->history->totalTicket();
        QTest::qWait(1000);
        QCOMPARE(m_program->history->saleDataList(), lark);
        QCOMPARE(m_program->history->totalTicket(), larkTotal);
        closeThroughThePage();
    }
};

QTEST_MAIN(TestDashboardFaults)
#include "tst_dashboardfaults.moc"
