// The dashboard's chart panel when the sales history cannot be fetched, against a sales-history
// service of this test's own that goes down, answers with a server error or hangs (paused with
// SIGSTOP: it takes the connection and never answers). The panel says so in place of the plot
// and offers to try again; once the service is mended, a retry brings the bars back.

#include "ConsoleCapture.h"
#include "DashboardProgram.h"
#include "OwnService.h"
#include "QuickItems.h"

#include <QAccessible>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <chrono>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

const QString FailureMessage = QStringLiteral("Không tải được dữ liệu bán hàng");
const QString RetryText = QStringLiteral("Thử lại");
// Short, so that the hanging service's case takes seconds, not the program's 15.
// Wide enough that the progress line (after 300 ms) is seen on a busy machine before the time-out.
constexpr std::chrono::milliseconds Timeout{3000};

enum class Fault { Down, ServerError, Hanging };

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestHistoryFailure : public QObject
{
    Q_OBJECT

private:
    OwnService m_sales{QStringLiteral("sales")};
    std::unique_ptr<DashboardProgram> m_program;
    QQuickWindow *m_window = nullptr;
    ConsoleCapture m_console;

    [[nodiscard]] QQuickItem *item(const QString &name) const { return findNamed(m_window->contentItem(), name); }

    /// Present, and drawn with everything above it.
    [[nodiscard]] bool shown(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible() && found->width() > 0 && found->height() > 0;
    }

    [[nodiscard]] QStringList labels() const
    {
        QStringList days;
        for (const SaleDataModel &record : m_program->history->saleDataList())
            days.append(record.date);
        return days;
    }

    /// Sets the status the service answers history requests with; empty for normal answers.
    [[nodiscard]] bool answerHistoryWith(const QString &status)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/fault").arg(m_sales.host())));
        request.setRawHeader("Authorization", "Bearer " + qgetenv("LARKBOARD_SALES_TOKEN"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = m_program->network.post(request, "status=" + status.toLatin1());
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
        const bool accepted = finished && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return accepted;
    }

    [[nodiscard]] bool breakService(Fault fault)
    {
        switch (fault) {
        case Fault::Down:
            return m_sales.kill();
        case Fault::ServerError:
            return answerHistoryWith(QStringLiteral("500"));
        case Fault::Hanging:
            return m_sales.pause();
        }
        return false;
    }

    [[nodiscard]] bool mendService(Fault fault)
    {
        switch (fault) {
        case Fault::Down:
            return m_sales.start();
        case Fault::ServerError:
            return answerHistoryWith(QString());
        case Fault::Hanging:
            return m_sales.resume();
        }
        return false;
    }

    /// Waits for the failure to show, then checks what the panel and the rest of the page show.
    void expectTheFailureShown()
    {
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("historyFailure")), 15000);
        QVERIFY(!shown(QStringLiteral("chart")));
        QVERIFY(!shown(QStringLiteral("historyProgress")));
        QCOMPARE(textOf(m_window, QStringLiteral("historyFailureText")), FailureMessage);
        QVERIFY(shown(QStringLiteral("retryHistoryButton")));
        QCOMPARE(textOf(m_window, QStringLiteral("retryHistoryButton")), RetryText);
        // The message sits inside the chart panel.
        const QQuickItem *panel = item(QStringLiteral("chartPanel"));
        const QQuickItem *failure = item(QStringLiteral("historyFailure"));
        const QRectF panelArea = panel->mapRectToScene(panel->boundingRect());
        QVERIFY(panelArea.contains(failure->mapRectToScene(failure->boundingRect())));
        // The rest of the page as before: nothing made up.
        QVERIFY(m_program->history->saleDataList().isEmpty());
        QCOMPARE(textOf(m_window, QStringLiteral("totalText")), QStringLiteral("0"));
        QCOMPARE(textOf(m_window, QStringLiteral("title")), QStringLiteral("Doanh số bán hàng Lark"));
        QCOMPARE(textOf(m_window, QStringLiteral("startDateText")), QStringLiteral("2026/12/01"));
        QCOMPARE(textOf(m_window, QStringLiteral("endDateText")), QStringLiteral("2026/12/03"));
    }

    void expectTheBars()
    {
        // A server error's empty array also makes a series: wait for the days themselves.
        QTRY_COMPARE_WITH_TIMEOUT(labels(), (QStringList{"01", "02", "03"}), 15000);
        QTRY_COMPARE(m_program->history->listData().size(), 1);
        QVERIFY(!m_program->history->historyFailed());
        QVERIFY(m_program->history->totalTicket() > 0);
        QTRY_COMPARE(textOf(m_window, QStringLiteral("totalText")), m_program->history->totalTicketText());
        QVERIFY(shown(QStringLiteral("chart")));
        QVERIFY(!shown(QStringLiteral("historyFailure")));
        QVERIFY(!shown(QStringLiteral("historyProgress")));
    }

    /// Focus moves by Tab alone until it reaches the retry button, which Space then presses.
    void retryByKeyboard()
    {
        // Nothing on this test's own display takes the keyboard back once the window has it.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QQuickItem *button = item(QStringLiteral("retryHistoryButton"));
        for (int step = 0; step < 20 && !button->hasActiveFocus(); ++step)
            QTest::keyClick(m_window, Qt::Key_Tab);
        QVERIFY2(button->hasActiveFocus(), "Tab never reached the retry button");
        QTest::keyClick(m_window, Qt::Key_Space);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The controls give themselves their accessible roles only while accessibility is on.
        QAccessible::setActive(true);
        // Our own service checks this token; the program under test sends it.
        qputenv("LARKBOARD_SALES_TOKEN", QByteArray(512, 'h'));
        QVERIFY(m_sales.start());
        qputenv("LARKBOARD_TEST_SALES_HOST", "127.0.0.1");
        qputenv("LARKBOARD_TEST_SALES_PORT", QByteArray::number(m_sales.port()));
        m_program = std::make_unique<DashboardProgram>();
        m_program->salesHistory.setTimeout(Timeout);
        m_window = m_program->show();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // A picked range of three days, Lark's page open: the bars and nothing else.
        m_program->history->setStartDateText(QStringLiteral("2026/12/01"));
        m_program->history->setEndDateText(QStringLiteral("2026/12/03"));
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
        expectTheBars();
    }

    void cleanupTestCase()
    {
        (void)m_sales.resume();
        m_program.reset();
    }

    void faultsShowTheMessageUntilARetryWorks_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("byKeyboard");
        // The console line of the failure, as a fetch wrote it before the panel existed; empty
        // when the failure writes none.
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("screenshot");

        QTest::newRow("service down") << Fault::Down << false << QStringLiteral("sales history: request failed: ")
                                      << QStringLiteral("history-failed.png");
        QTest::newRow("server error") << Fault::ServerError << true << QString() << QString();
        QTest::newRow("service hanging") << Fault::Hanging << false
                                         << QStringLiteral(
                                                "sales history: request failed: no answer from 127.0.0.1 within 3 s")
                                         << QString();
    }

    void faultsShowTheMessageUntilARetryWorks()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, byKeyboard);
        QFETCH(QString, logged);
        QFETCH(QString, screenshot);

        QVERIFY(breakService(fault));
        m_console.lines.clear();
        m_program->history->fetchData(m_program->panel->currentMenu());

        if (fault == Fault::Hanging) {
            // While the request waits: the progress line over the plot, no message yet.
            QTRY_VERIFY(shown(QStringLiteral("historyProgress")));
            QVERIFY(item(QStringLiteral("historyProgress"))->property("indeterminate").toBool());
            QVERIFY(shown(QStringLiteral("chart")));
            QVERIFY(!shown(QStringLiteral("historyFailure")));
        }
        expectTheFailureShown();
        if (!screenshot.isEmpty())
            saveScreenshot(m_window, screenshot);

        const QString fetched = QStringLiteral("end of date 2026-12-03 23:59:59.999");
        QCOMPARE(m_console.lines.value(0), fetched);
        QCOMPARE(m_console.lines.size(), logged.isEmpty() ? 1 : 2);
        if (!logged.isEmpty())
            QVERIFY2(m_console.lines.at(1).startsWith(logged), qPrintable(m_console.lines.at(1)));

        // Trying again while the service is still broken fails the same way.
        clickNamed(m_window, QStringLiteral("retryHistoryButton"));
        QTRY_COMPARE(m_console.lines.count(fetched), 2);
        expectTheFailureShown();

        QVERIFY(mendService(fault));
        if (byKeyboard) {
            retryByKeyboard();
            if (QTest::currentTestFailed())
                return;
        } else {
            clickNamed(m_window, QStringLiteral("retryHistoryButton"));
        }
        expectTheBars();
        QCOMPARE(m_console.lines.count(fetched), 3);
    }

    // What assistive technology is told: the message as static text, the button by its text.
    void failureIsReadable()
    {
        QVERIFY(answerHistoryWith(QStringLiteral("500")));
        m_program->history->fetchData(m_program->panel->currentMenu());
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("historyFailure")), 15000);

        QAccessibleInterface *message
            = QAccessible::queryAccessibleInterface(item(QStringLiteral("historyFailureText")));
        QVERIFY(message);
        QCOMPARE(message->role(), QAccessible::StaticText);
        QCOMPARE(message->text(QAccessible::Name), FailureMessage);
        QAccessibleInterface *button
            = QAccessible::queryAccessibleInterface(item(QStringLiteral("retryHistoryButton")));
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), RetryText);
        QVERIFY(button->state().focusable);

        QVERIFY(answerHistoryWith(QString()));
        QVERIFY(button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        expectTheBars();
    }
};

QTEST_MAIN(TestHistoryFailure)
#include "tst_historyfailure.moc"
