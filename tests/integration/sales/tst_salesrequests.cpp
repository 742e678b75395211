// The requests DateTimeController sends to the real sales-history service (tools/sales_service.py,
// started by the CTest fixture with --record), read back byte for byte from the service's record.

#include "SalesRecord.h"
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"

#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

Settings serviceSettings(const QString &token)
{
    Settings settings = validTestSettings();
    settings.salesHost = salesEnvironment("LARKBOARD_TEST_SALES_HOST");
    settings.salesPort = salesEnvironment("LARKBOARD_TEST_SALES_PORT").toInt();
    settings.salesToken = token;
    return settings;
}

// Start-up's part of the program: the open panel, then the sales history, as registered there.
struct Program
{
    explicit Program(const Settings &settings)
        : test(settings)
    {
        // Monday 14 December 2026: the default range is Sunday 13 to Saturday 19.
        test.clock.current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
        controller = &test.context->registry().obtain(std::make_unique<DateTimeController>(*test.context));
        panel = &test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
    }

    // Calls fetchData as its callers do and waits for the answer to be taken in.
    bool fetch(const QString &productName)
    {
        QSignalSpy answered(controller, &DateTimeController::saleDataListChanged);
        controller->fetchData(productName);
        return answered.wait(10000);
    }

    TestContext test;
    DateTimeController *controller = nullptr;
    ControlPanelController *panel = nullptr;
};

QStringList labels(const QList<SaleDataModel> &records)
{
    QStringList result;
    for (const SaleDataModel &record : records)
        result.append(record.date);
    return result;
}

} // namespace

class TestSalesRequests : public QObject
{
    Q_OBJECT

private slots:
    void requestsOfStartUpCardAndCalendar()
    {
        const QString token = salesEnvironment("LARKBOARD_SALES_TOKEN");
        Program program(serviceSettings(token));
        const qsizetype before = recordedSalesRequests().size();

        // Start-up: fetchData with the open panel's value, "none".
        QVERIFY(program.fetch(program.panel->currentMenu()));
        // A card click: the panel opens for the product, and its history is fetched.
        program.panel->setCurrentMenu(QStringLiteral("Lark"));
        QVERIFY(program.fetch(QStringLiteral("Lark")));
        const qint64 larkWeek = program.controller->totalTicket();
        // The calendar writes its range with slashes, then fetches for the open panel.
        program.controller->setStartDateText(QStringLiteral("2026/12/09"));
        program.controller->setEndDateText(QStringLiteral("2026/12/14"));
        QVERIFY(program.fetch(program.panel->currentMenu()));

        const QList<RecordedRequest> requests = recordedSalesRequests().mid(before);
        QCOMPARE(requests.size(), 3);
        const QList<QByteArray> bodies{
            "ProductName=none&StartDate=2026-12-13&EndDate=2026-12-19+23%3A59%3A59.999",
            "ProductName=Lark&StartDate=2026-12-13&EndDate=2026-12-19+23%3A59%3A59.999",
            "ProductName=Lark&StartDate=2026%2F12%2F09&EndDate=2026-12-14+23%3A59%3A59.999",
        };
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const RecordedRequest &request = requests[i];
            QCOMPARE(request.requestLine, QByteArray("POST /Json/GetQuantityProductsByDate HTTP/1.1"));
            QCOMPARE(request.body, bodies[i]);
            QCOMPARE(request.values("Authorization"), QList<QByteArray>{"Bearer " + token.toLatin1()});
            // One content type, exactly as written, not a second one added by the HTTP stack.
            QCOMPARE(request.values("Content-Type"),
                     QList<QByteArray>{"application/x-www-form-urlencoded; charset=utf-8"});
            QCOMPARE(request.values("Content-Length"), QList<QByteArray>{QByteArray::number(bodies[i].size())});
            QCOMPARE(request.values("Host"),
                     QList<QByteArray>{salesEnvironment("LARKBOARD_TEST_SALES_HOST").toLatin1() + ':'
                                       + salesEnvironment("LARKBOARD_TEST_SALES_PORT").toLatin1()});
        }

        // The last answer filled the lists: one record per day of the picked range, in order.
        QCOMPARE(labels(program.controller->saleDataList()), (QStringList{"09", "10", "11", "12", "13", "14"}));
        qint64 sum = 0;
        for (const SaleDataModel &record : program.controller->saleDataList())
            sum += record.soldQuantity.toLongLong();
        QCOMPARE(program.controller->totalTicket(), sum);
        QVERIFY(larkWeek > 0);
        const QVariantList listData = program.controller->listData();
        QCOMPARE(listData.size(), 1);
        QCOMPARE(listData.constFirst().value<ChartSeries>().id(), QStringLiteral("Lark"));
        QCOMPARE(listData.constFirst().value<ChartSeries>().count(), 6);
    }

    void refusedTokenGivesAnEmptyChart()
    {
        // The service refuses with 401 and an empty array; the status is not examined.
        QString wrong = salesEnvironment("LARKBOARD_SALES_TOKEN");
        wrong[0] = wrong[0] == u'A' ? u'B' : u'A';
        Program program(serviceSettings(wrong));
        program.panel->setCurrentMenu(QStringLiteral("LarkS"));
        QVERIFY(program.fetch(QStringLiteral("LarkS")));
        QVERIFY(program.controller->saleDataList().isEmpty());
        QCOMPARE(program.controller->totalTicket(), 0);
        QCOMPARE(program.controller->listData().size(), 1);
        QCOMPARE(program.controller->listData().constFirst().value<ChartSeries>().count(), 0);
    }
};

QTEST_MAIN(TestSalesRequests)
#include "tst_salesrequests.moc"
