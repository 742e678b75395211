/*
 * Runs the sales history fetch end to end, from DateTimeController through a real HTTP request to
 * a small server in the same process, and checks what the controller then shows and logs. A test
 * usually builds LoopbackService, then a Dashboard on its settings, calls fetchData, waits for the
 * request to arrive and answers it by its index. Server and client share one thread, so nothing
 * moves between them unless the test runs the event loop by waiting. The clock is fixed at 12 May
 * 2021, which makes 9 to 15 May the default range. A console capture, new for each test or data
 * row, holds the log lines that the tests count.
 */
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"
#include "controllers/SalesChart.h"
#include "platform/SalesHistoryClient.h"
#include "runtime/ConsoleLog.h"

#include "ConsoleCapture.h"
#include <QTcpServer>
#include <QTcpSocket>

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <deque>

using namespace larkboard;
using namespace larkboard::test;

namespace {

/// A sales service on loopback that records each raw request and answers only when told to.
class LoopbackService : public QObject
{
    Q_OBJECT

public:
    // One request as it came over the wire, cut into its parts and kept with the connection on
    // which its answer must go out.
    struct Request
    {
        QByteArray raw;
        // The request line and the headers, without the blank line that ends them.
        QByteArray head;
        QByteArray body;
        // Not owned: the service is the socket's parent, so the pointer holds as long as the
        // service does.
        QTcpSocket *socket = nullptr;

        [[nodiscard]] QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
        [[nodiscard]] QList<QByteArray> headerValues(const QByteArray &name) const
        {
            QList<QByteArray> values;
            for (const QByteArray &line : head.split('\n').mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    values.append(line.mid(colon + 1).trimmed());
            }
            return values;
        }
        // Returns the name spelled as the client sent it, which headerValues hides by ignoring
        // case; empty when the header is absent.
        [[nodiscard]] QByteArray headerName(const QByteArray &name) const
        {
            for (const QByteArray &line : head.split('\n').mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return line.left(colon).trimmed();
            }
            return {};
        }
    };

    // Listens on a free port chosen by the system, so several runs can go on side by side. Without
    // a port no test here could mean anything, so failing to listen ends the program.
    LoopbackService()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on loopback");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes all the connections waiting at this moment, not just one per signal.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Keeps the socket alive until the service is destroyed, since requests and
                // m_buffers hold plain pointers to it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    // The host is written as digits because the tests compare it literally, in the Host header and
    // in the time-out message.
    [[nodiscard]] Settings settings() const
    {
        Settings settings = validTestSettings();
        settings.salesHost = QStringLiteral("127.0.0.1");
        settings.salesPort = port();
        return settings;
    }

    /// Bytes received on connections whose request could not be read as HTTP.
    QByteArray unreadable;
    std::vector<Request> requests;

    // Counts the requests since the service was built, not since the last call: a test's second
    // request is awaited with 2. The event loop runs meanwhile, and after five seconds the result
    // is false.
    bool waitForRequests(size_t count)
    {
        return QTest::qWaitFor([&] { return requests.size() >= count; }, 5000);
    }

    // Answers the request with this index, in any order the test likes; at() throws for an index
    // that has not arrived. An empty contentType leaves the header out altogether, which is how a
    // test sends an answer without a charset.
    void answer(size_t index, const QByteArray &body, const QByteArray &contentType = "application/json; charset=utf-8",
                int status = 200)
    {
        QTcpSocket *socket = requests.at(index).socket;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
        if (!contentType.isEmpty())
            response += "Content-Type: " + contentType + "\r\n";
        // Counted in bytes, so the client knows where the body ends although the connection stays
        // open.
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(response);
        socket->flush();
    }

private:
    // Called whenever bytes arrive. TCP may deliver a request in pieces, so bytes gather per
    // socket until the head and the announced body are complete, and one request is then taken
    // out.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // What does not start like one of the two methods, such as a TLS handshake, is set aside
        // for the test to inspect and never becomes a request.
        if (!buffer.startsWith("POST") && !buffer.startsWith("GET") && !buffer.isEmpty()) {
            unreadable += buffer;
            buffer.clear();
            return;
        }
        // Without the blank line the head is still arriving; the buffer keeps what came for the
        // next call.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        request.head = buffer.left(end);
        // A request without the header gives an empty value, which reads as length 0.
        const qsizetype length = request.headerValues("Content-Length").value(0).toLongLong();
        // The 4 is the length of the blank line's "\r\n\r\n" between head and body.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.raw = buffer.left(end + 4 + length);
        request.socket = socket;
        // Removes just this request, so that bytes of a following one on the same connection are
        // kept.
        buffer.remove(0, end + 4 + length);
        requests.push_back(request);
    }

    QTcpServer m_server;
    // Unfinished input for each connection, kept apart because pieces from several connections may
    // arrive in turns.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The running program's pieces: a context on the service, the open panel and the controller.
struct Dashboard
{
    explicit Dashboard(const Settings &settings, QDate today = QDate(2021, 5, 12))
        : test(settings)
    {
        // Set before the controllers are made, so that they find the fixed day from the start. 12
        // May 2021 is a Wednesday, in the week from Sunday the 9th to Saturday the 15th.
        test.clock.current = QDateTime(today, QTime(9, 0));
        // The registry takes ownership of each controller and hands back a reference; panel and
        // controller only point to them and are valid as long as test is.
        panel = &test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
        controller = &test.context->registry().obtain(std::make_unique<DateTimeController>(*test.context));
    }

    TestContext test;
    ControlPanelController *panel = nullptr;
    DateTimeController *controller = nullptr;
};

QStringList labelsOf(const QList<SaleDataModel> &records)
{
    QStringList labels;
    for (const SaleDataModel &record : records)
        labels.append(record.date);
    return labels;
}

QStringList quantitiesOf(const QList<SaleDataModel> &records)
{
    QStringList quantities;
    for (const SaleDataModel &record : records)
        quantities.append(record.soldQuantity);
    return quantities;
}

// Ends the program if the file is missing, because QVERIFY returns without a value and so cannot
// stand in a function that returns one.
QByteArray cannedAnswer(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/sales/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing canned answer %s", qPrintable(name));
    return file.readAll();
}

const QByteArray kPath = "/Json/GetQuantityProductsByDate";

} // namespace

class TestSalesHistory : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and each data row, so the captured lines start
    // from nothing each time and can be counted exactly.
    void init() { m_console = std::make_unique<ConsoleCapture>(); }

    void cleanup()
    {
        // Whatever a test did, the token never reached the console log.
        for (const QString &line : m_console->lines)
            QVERIFY2(!line.contains(validTestSettings().salesToken), qPrintable(line.left(80)));
        // Ends the capture before the next init() starts another.
        m_console.reset();
    }

    // The rows show where forms differ from percent-encoding in URLs: a space becomes a plus, so a
    // real plus must be written %2B, and the tilde is escaped. Text is encoded as UTF-8 first,
    // which turns one Vietnamese letter into three escapes.
    void formEncodingAsHtmlFormsDo_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");

        QTest::newRow("end of day") << "2021-05-15 23:59:59.999" << QByteArray("2021-05-15+23%3A59%3A59.999");
        QTest::newRow("calendar date") << "2021/05/09" << QByteArray("2021%2F05%2F09");
        QTest::newRow("separators of the form") << "a&b=c+d" << QByteArray("a%26b%3Dc%2Bd");
        QTest::newRow("left alone or not") << "*-._~!'()" << QByteArray("*-._%7E%21%27%28%29");
        QTest::newRow("UTF-8") << QStringLiteral("Doanh số") << QByteArray("Doanh+s%E1%BB%91");
    }

    void formEncodingAsHtmlFormsDo()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(encodeForm({{QStringLiteral("k"), value}}), "k=" + encoded);
    }

    // The start date goes out in the form it was set: the default with dashes, a picked one with
    // slashes as %2F. The end date is rewritten with dashes and the last millisecond of its day,
    // so picking one day as both start and end still covers that whole day.
    void requestAsTheServiceExpects_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QByteArray>("body");

        // Start-up asks before any panel is open.
        QTest::newRow("start-up") << "none" << QString() << QString()
                                  << QByteArray(
                                         "ProductName=none&StartDate=2021-05-09&EndDate=2021-05-15+23%3A59%3A59.999");
        QTest::newRow("default range")
            << "Lark" << QString() << QString()
            << QByteArray("ProductName=Lark&StartDate=2021-05-09&EndDate=2021-05-15+23%3A59%3A59.999");
        QTest::newRow("picked range")
            << "Lark"
            << "2021/05/09"
            << "2021/05/15"
            << QByteArray("ProductName=Lark&StartDate=2021%2F05%2F09&EndDate=2021-05-15+23%3A59%3A59.999");
        QTest::newRow("one picked day")
            << "LarkS"
            << "2021/05/03"
            << "2021/05/03"
            << QByteArray("ProductName=LarkS&StartDate=2021%2F05%2F03&EndDate=2021-05-03+23%3A59%3A59.999");
    }

    void requestAsTheServiceExpects()
    {
        QFETCH(QString, product);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QByteArray, body);

        LoopbackService service;
        Dashboard dashboard(service.settings());
        // Empty texts in a row mean that the default range is left untouched.
        if (!start.isEmpty()) {
            dashboard.controller->setStartDateText(start);
            dashboard.controller->setEndDateText(end);
        }
        dashboard.controller->fetchData(product);
        QVERIFY(service.waitForRequests(1));

        const auto &request = service.requests.front();
        QCOMPARE(request.requestLine(), "POST " + kPath + " HTTP/1.1");
        QCOMPARE(request.body, body);
        // Comparing the whole list also shows that the header is sent exactly once.
        QCOMPARE(request.headerValues("Authorization"),
                 QList<QByteArray>{"Bearer " + validTestSettings().salesToken.toLatin1()});
        // headerValues would accept any spelling, so the lower-case name is checked on its own.
        QCOMPARE(request.headerName("content-type"), QByteArray("content-type"));
        QCOMPARE(request.headerValues("content-type"),
                 QList<QByteArray>{"application/x-www-form-urlencoded; charset=utf-8"});
        QCOMPARE(request.headerValues("Host"), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(service.port())});
    }

    // In each row labels are the first two characters of the dates, and charted tells whether the
    // answer was read to its end, which alone gives a series. The HTTP status does not decide
    // that: an array sent with status 500 is charted like any other.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("quantities");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("charted");

        const QStringList none;
        const QByteArray json = "application/json; charset=utf-8";
        // No records is still a complete answer, so an empty series is charted.
        QTest::newRow("empty array") << QByteArray("[]") << json << 200 << none << none << qint64(0) << true;
        // Two records are labelled 01, from different months, and must not be merged. The total is
        // 141+160+0+95+212 = 608.
        QTest::newRow("two months, equal labels stay apart")
            << cannedAnswer(QStringLiteral("two-months.json")) << json << 200
            << QStringList{"30", "01", "02", "31", "01"} << QStringList{"141", "160", "0", "95", "212"} << qint64(608)
            << true;
        QTest::newRow("error status with an array")
            << QByteArray(R"([{"date":"09/05/2021","soldQuantity":7}])") << json << 500 << QStringList{"09"}
            << QStringList{"7"} << qint64(7) << true;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. Adding 1 has to end in 994, so
        // neither the quantity nor the sum may pass through a double.
        QTest::newRow("beyond 2^53 stays exact")
            << QByteArray(R"([{"date":"09/05","soldQuantity":9007199254740993},{"date":"10/05","soldQuantity":1}])")
            << json << 200 << QStringList{"09", "10"} << QStringList{"9007199254740993", "1"}
            << Q_INT64_C(9007199254740994) << true;
        QTest::newRow("negative and zero")
            << QByteArray(R"([{"date":"09","soldQuantity":-3},{"date":"10","soldQuantity":-0}])") << json << 200
            << QStringList{"09", "10"} << QStringList{"-3", "0"} << qint64(-3) << true;
        // Without a charset each byte is one character of ISO-8859-1, so 0xE9 is é.
        QTest::newRow("ISO-8859-1 without charset")
            << QByteArray("[{\"date\":\"\xe9t\xe9\",\"soldQuantity\":4}]") << QByteArray("application/json") << 200
            << QStringList{QStringLiteral("ét")} << QStringList{"4"} << qint64(4) << true;
        // The same word in UTF-8 takes two bytes per é. Read byte by byte, the first two
        // characters are then "Ã©", both from the first é.
        QTest::newRow("UTF-8 read as ISO-8859-1 without charset")
            << QByteArray("[{\"date\":\"\xc3\xa9t\xc3\xa9\",\"soldQuantity\":4}]") << QByteArray() << 200
            << QStringList{QStringLiteral("Ã©")} << QStringList{"4"} << qint64(4) << true;
        QTest::newRow("UTF-8 as its charset says")
            << QByteArray("[{\"date\":\"\xc3\xa9t\xc3\xa9\",\"soldQuantity\":4}]") << json << 200
            << QStringList{QStringLiteral("ét")} << QStringList{"4"} << qint64(4) << true;
        // A number is taken as its text, so 20210509 is cut to "20".
        QTest::newRow("a date that is a number") << QByteArray(R"([{"date":20210509,"soldQuantity":2}])") << json << 200
                                                 << QStringList{"20"} << QStringList{"2"} << qint64(2) << true;
        // The emoji takes two UTF-16 units but counts once, so the label is three units long.
        // Cutting by units would lose the x.
        QTest::newRow("surrogate pair counts as one character")
            << QByteArray(R"([{"date":"\ud83d\udcc8x","soldQuantity":2}])") << json << 200
            << QStringList{QStringLiteral("📈x")} << QStringList{"2"} << qint64(2) << true;

        // Failures: nothing, or the records before the faulty object, and no chart.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QByteArray("text/html") << 200 << none << none
                                  << qint64(0) << false;
        QTest::newRow("JSON but not an array")
            << QByteArray(R"({"date":"09","soldQuantity":1})") << json << 200 << none << none << qint64(0) << false;
        // The first object is well formed, yet nothing is kept: text that is not valid JSON as a
        // whole yields no records.
        QTest::newRow("array with trailing garbage")
            << QByteArray(R"([{"date":"09","soldQuantity":1}] x)") << json << 200 << none << none << qint64(0) << false;
        QTest::newRow("invalid bytes for its charset") << QByteArray("[{\"date\":\"\xff\xfe\",\"soldQuantity\":1}]")
                                                       << json << 200 << none << none << qint64(0) << false;
        // 100000 levels must end in an ordinary failure instead of exhausting the stack.
        QTest::newRow("nesting deeper than any answer")
            << QByteArray(100000, '[') + QByteArray(100000, ']') << json << 200 << none << none << qint64(0) << false;
        // The body alone would be a valid empty answer; the charset by itself makes it a failure.
        QTest::newRow("unknown charset") << QByteArray("[]") << QByteArray("application/json; charset=x-nonsense")
                                         << 200 << none << none << qint64(0) << false;

        // Ends in a comma, so a faulty element can follow it directly.
        const QByteArray good = R"({"date":"09/05","soldQuantity":5},)";
        // Builds an array of a good object, the faulty one and another good one. The last must not
        // appear, which shows that reading stops at the fault and does not skip over it. The total
        // is passed in because some faults come after the quantity was already added.
        const auto stopsAfterFirst = [&](const char *tag, const QByteArray &faulty, qint64 total) {
            QTest::newRow(tag) << "[" + good + faulty + R"(,{"date":"11/05","soldQuantity":6}])" << json << 200
                               << QStringList{"09"} << QStringList{"5"} << total << false;
        };
        stopsAfterFirst("no soldQuantity", R"({"date":"10/05"})", 5);
        stopsAfterFirst("soldQuantity as text", R"({"date":"10/05","soldQuantity":"5"})", 5);
        stopsAfterFirst("soldQuantity null", R"({"date":"10/05","soldQuantity":null})", 5);
        // Equal in value to 5, but only a number written as an integer is accepted.
        stopsAfterFirst("soldQuantity 5.0", R"({"date":"10/05","soldQuantity":5.0})", 5);
        stopsAfterFirst("soldQuantity 5e0", R"({"date":"10/05","soldQuantity":5e0})", 5);
        stopsAfterFirst("soldQuantity 2.5", R"({"date":"10/05","soldQuantity":2.5})", 5);
        stopsAfterFirst("soldQuantity beyond 64 bits", R"({"date":"10/05","soldQuantity":99999999999999999999})", 5);
        stopsAfterFirst("an element that is not an object", R"(7)", 5);
        // The quantity is counted before the date is read.
        stopsAfterFirst("date of one character", R"({"date":"1","soldQuantity":3})", 8);
        // The total is 5 + 3 = 8 although only the first record is listed.
        stopsAfterFirst("date missing", R"({"soldQuantity":3})", 8);
        stopsAfterFirst("date null", R"({"date":null,"soldQuantity":3})", 8);
        // The first quantity is the largest 64-bit integer, so adding 1 cannot be represented. The
        // total stays at the first quantity and the second record is left out.
        QTest::newRow("total overflows") << QByteArray(
            R"([{"date":"09","soldQuantity":9223372036854775807},{"date":"10","soldQuantity":1}])")
                                         << json << 200 << QStringList{"09"} << QStringList{"9223372036854775807"}
                                         << Q_INT64_C(9223372036854775807) << false;
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, quantities);
        QFETCH(qint64, total);
        QFETCH(bool, charted);

        LoopbackService service;
        Dashboard dashboard(service.settings());
        // The panel is set to the product being fetched, and the series is expected to carry that
        // name as its id.
        dashboard.panel->setCurrentMenu(QStringLiteral("Lark"));
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));
        // The spies start after the request has gone out, so the signals from emptying the lists
        // at the start of the fetch are not counted.
        QSignalSpy listData(dashboard.controller, &DateTimeController::listDataChanged);
        QSignalSpy records(dashboard.controller, &DateTimeController::saleDataListChanged);
        service.answer(0, body, contentType, status);
        // This signal comes for good and failed answers alike, so it is the one to wait for;
        // listDataChanged comes only when a series is made.
        QVERIFY(records.wait(5000));

        QCOMPARE(labelsOf(dashboard.controller->saleDataList()), labels);
        QCOMPARE(quantitiesOf(dashboard.controller->saleDataList()), quantities);
        QCOMPARE(dashboard.controller->totalTicket(), total);
        QCOMPARE(dashboard.controller->totalTicketText(), QString::number(total));
        QCOMPARE(listData.size(), charted ? 1 : 0);
        QCOMPARE(dashboard.controller->listData().size(), charted ? 1 : 0);
        if (charted) {
            const auto series = dashboard.controller->listData().constFirst().value<ChartSeries>();
            QCOMPARE(series.id(), QStringLiteral("Lark"));
            QCOMPARE(series.data(), dashboard.controller->saleDataList());
        } else {
            QVERIFY2(!m_console->lines.filter(QStringLiteral("sales history")).isEmpty(), "the failure was not logged");
        }
    }

    // Each row gives a range, an answer and the days its records must land on. A bare day of the
    // month is resolved through the range: "09" names one day between 9 and 15 May, but two
    // between 1 April and 31 May. A record that cannot be dated keeps its quantity, with an empty
    // date in the CSV and a note on the chart.
    void recordsAreDatedByThemselves_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QDate>>("days");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("notes");

        // The service leaves Monday 10 May out: Tuesday's sales stay on Tuesday.
        QTest::newRow("full dates with a day left out")
            << "2021-05-09"
            << "2021-05-15"
            << QByteArray(R"([{"date":"09/05/2021","soldQuantity":5},{"date":"11/05/2021","soldQuantity":6}])")
            << QList<QDate>{QDate(2021, 5, 9), QDate(2021, 5, 11)}
            << QByteArray("date,quantity\r\n2021-05-09,5\r\n2021-05-11,6\r\n") << QStringList{"", ""};
        // Only the day of the month: within a week it names one day.
        QTest::newRow("days of the month with a day left out")
            << "2021-05-09"
            << "2021-05-15" << QByteArray(R"([{"date":"09","soldQuantity":5},{"date":"11","soldQuantity":6}])")
            << QList<QDate>{QDate(2021, 5, 9), QDate(2021, 5, 11)}
            << QByteArray("date,quantity\r\n2021-05-09,5\r\n2021-05-11,6\r\n") << QStringList{"", ""};
        // Over two months a day of the month names two days, and a word names none: no date is
        // made up for them.
        QTest::newRow("no day to read") << "2021-04-01"
                                        << "2021-05-31"
                                        << QByteArray(
                                               R"([{"date":"09","soldQuantity":5},{"date":"Mon","soldQuantity":6}])")
                                        << QList<QDate>{QDate(), QDate()} << QByteArray("date,quantity\r\n,5\r\n,6\r\n")
                                        << QStringList{"không rõ ngày", "không rõ ngày"};
    }

    void recordsAreDatedByThemselves()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QByteArray, body);
        QFETCH(QList<QDate>, days);
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, notes);

        LoopbackService service;
        Dashboard dashboard(service.settings());
        dashboard.panel->setCurrentMenu(QStringLiteral("Lark"));
        // These dates are set with dashes, while other tests set them with slashes; both forms are
        // accepted.
        dashboard.controller->setStartDateText(first);
        dashboard.controller->setEndDateText(last);
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));
        // Every row here is charted, so waiting for the series is enough.
        QSignalSpy listData(dashboard.controller, &DateTimeController::listDataChanged);
        service.answer(0, body);
        QVERIFY(listData.wait(5000));

        QList<QDate> dated;
        for (const DailySale &sale : dashboard.controller->dailySales())
            dated.append(sale.day);
        QCOMPARE(dated, days);
        QCOMPARE(dashboard.controller->chart()->csv(), csv);
        QCOMPARE(dashboard.controller->chart()->notes(), notes);
    }

    void onlyTheLatestFetchFillsTheLists()
    {
        LoopbackService service;
        Dashboard dashboard(service.settings());
        dashboard.panel->setCurrentMenu(QStringLiteral("Lark"));
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));

        // A new range while the first request waits: the lists empty at once and a second request goes out.
        dashboard.panel->setCurrentMenu(QStringLiteral("LarkS"));
        dashboard.controller->setStartDateText(QStringLiteral("2021/05/03"));
        dashboard.controller->setEndDateText(QStringLiteral("2021/05/04"));
        QSignalSpy cleared(dashboard.controller, &DateTimeController::listDataChanged);
        dashboard.controller->fetchData(QStringLiteral("LarkS"));
        // Checked before the event loop runs again, so the emptying must happen inside fetchData
        // itself.
        QCOMPARE(cleared.size(), 1);
        QVERIFY(dashboard.controller->listData().isEmpty());
        QVERIFY(service.waitForRequests(2));
        QVERIFY(service.requests[1].body.contains("ProductName=LarkS"));

        // The answers arrive in the reverse order.
        QSignalSpy records(dashboard.controller, &DateTimeController::saleDataListChanged);
        // The later request is answered first, so its records are in place when the older answer
        // arrives.
        service.answer(1, R"([{"date":"03/05/2021","soldQuantity":2},{"date":"04/05/2021","soldQuantity":3}])");
        QVERIFY(records.wait(5000));
        service.answer(0, R"([{"date":"09/05/2021","soldQuantity":100}])");
        // The older answer should cause no signal that could be awaited, so the test gives it time
        // to arrive and be ignored.
        QTest::qWait(300);

        QCOMPARE(records.size(), 1);
        QCOMPARE(labelsOf(dashboard.controller->saleDataList()), (QStringList{"03", "04"}));
        // 2 + 3 from the second request; the 100 of the first must not be added.
        QCOMPARE(dashboard.controller->totalTicket(), 5);
        QCOMPARE(dashboard.controller->listData().size(), 1);
        QCOMPARE(dashboard.controller->listData().constFirst().value<ChartSeries>().id(), QStringLiteral("LarkS"));
    }

    void refusedConnectionLeavesTheListsEmpty()
    {
        // Listening for a moment yields a port number that was just free. It has to be read before
        // close(), after which the server reports no port.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        Settings settings = validTestSettings();
        settings.salesPort = closed.serverPort();
        closed.close();

        Dashboard dashboard(settings);
        QSignalSpy records(dashboard.controller, &DateTimeController::saleDataListChanged);
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        // The first signal comes from fetchData emptying the lists, at once. The one awaited next
        // reports the failure.
        QCOMPARE(records.size(), 1);
        QVERIFY(records.wait(5000));
        QVERIFY(dashboard.controller->saleDataList().isEmpty());
        QVERIFY(dashboard.controller->listData().isEmpty());
        QCOMPARE(dashboard.controller->totalTicket(), 0);
        QVERIFY(!m_console->lines.filter(QStringLiteral("request failed")).isEmpty());
    }

    void httpsSchemeKeepsTheTokenOffTheWire()
    {
        // The service speaks plain HTTP only. With https in the settings, the client must begin
        // with encryption and give up, not fall back to sending the request in the clear.
        LoopbackService service;
        Settings settings = service.settings();
        settings.salesScheme = QStringLiteral("https");
        Dashboard dashboard(settings);
        QSignalSpy records(dashboard.controller, &DateTimeController::saleDataListChanged);
        dashboard.controller->fetchData(QStringLiteral("Lark"));

        // A plain server sees a TLS handshake, never the request, and the handshake fails.
        QVERIFY(QTest::qWaitFor([&] { return !service.unreadable.isEmpty(); }, 5000));
        // A TLS record that carries a handshake starts with the byte 0x16.
        QCOMPARE(service.unreadable.at(0), char(0x16));
        QVERIFY(!service.unreadable.contains("Bearer"));
        // Searches for the token's beginning, so that a token cut off in the received bytes would
        // be found as well.
        QVERIFY(!service.unreadable.contains(validTestSettings().salesToken.toLatin1().left(64)));
        QVERIFY(service.requests.empty());
    }

    // Whether the dashboard may take empty lists for "nothing sold": every answer that is no
    // answer says so, and none of this adds a console line.
    void failedAnswers_data()
    {
        // failed is what the controller reports, and readingStopped tells whether the body could
        // not be read to its end. They differ for an error status with a readable array: failed,
        // but with nothing to log about reading.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("readingStopped");

        QTest::newRow("a week without sales") << 200 << QByteArray("[]") << false << 0 << false;
        QTest::newRow("a week") << 200 << cannedAnswer(QStringLiteral("two-months.json")) << false << 5 << false;
        // Success is not limited to status 200.
        QTest::newRow("created") << 201 << QByteArray(R"([{"date":"09","soldQuantity":1}])") << false << 1 << false;
        QTest::newRow("server error, empty array") << 500 << QByteArray("[]") << true << 0 << false;
        // The array still fills the lists; only the dashboard is told not to trust them.
        QTest::newRow("server error with an array")
            << 503 << QByteArray(R"([{"date":"09","soldQuantity":7}])") << true << 1 << false;
        QTest::newRow("token refused") << 401 << QByteArray("[]") << true << 0 << false;
        // The redirect is not followed, and its empty body is no JSON, so reading stops as well.
        QTest::newRow("redirect") << 302 << QByteArray() << true << 0 << true;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << true << 0 << true;
        QTest::newRow("reading stops at a faulty object")
            << 200 << QByteArray(R"([{"date":"09","soldQuantity":7},{"date":"10"}])") << true << 1 << true;
    }

    void failedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(int, records);
        QFETCH(bool, readingStopped);

        LoopbackService service;
        Dashboard dashboard(service.settings());
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));
        // While the request is still waiting it must not count as failed.
        QVERIFY(!dashboard.controller->historyFailed());
        QSignalSpy failedChanged(dashboard.controller, &DateTimeController::historyFailedChanged);
        QSignalSpy answered(dashboard.controller, &DateTimeController::saleDataListChanged);
        service.answer(0, body, "application/json; charset=utf-8", status);
        QVERIFY(answered.wait(5000));

        QCOMPARE(dashboard.controller->historyFailed(), failed);
        // The signal marks a change only, so an answer that succeeds sends none.
        QCOMPARE(failedChanged.size(), failed ? 1 : 0);
        QCOMPARE(dashboard.controller->saleDataList().size(), records);
        QVERIFY(!dashboard.controller->historyLoading());
        // The fetch's line, and the reason when reading stopped, as before: nothing more.
        QCOMPARE(m_console->lines.first(), QStringLiteral("end of date 2021-05-15 23:59:59.999"));
        // Without a reading error there is just the line written by the fetch, even when the
        // status made it a failure.
        QCOMPARE(m_console->lines.size(), readingStopped ? 2 : 1);
    }

    // No answer at all: refused, or a service that takes the request and stays silent past the
    // client's time-out. Both are failures; the time-out ends the wait.
    void requestsWithoutAnAnswer_data()
    {
        QTest::addColumn<bool>("listening");
        // Only the beginning is compared, because the refused case goes on with an error text from
        // the network layer.
        QTest::addColumn<QString>("logged");

        QTest::newRow("refused") << false << QStringLiteral("sales history: request failed: ");
        QTest::newRow("silent past the time-out")
            << true << QStringLiteral("sales history: request failed: no answer from 127.0.0.1 within 0.6 s");
    }

    void requestsWithoutAnAnswer()
    {
        QFETCH(bool, listening);
        QFETCH(QString, logged);

        LoopbackService service;
        Settings settings = service.settings();
        if (!listening) {
            // The server is destroyed at the end of this block, which frees its port again, so the
            // fetch below finds nobody there.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost);
            settings.salesPort = closed.serverPort();
        }
        Dashboard dashboard(settings);
        // Set before the fetch, since the request is to run under this limit. The 600 ms appear as
        // "0.6 s" in the expected message.
        dashboard.test.salesHistory.setTimeout(std::chrono::milliseconds(600));
        QElapsedTimer clock;
        clock.start();
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        // The limit leaves ample room beyond the time-out, so only a wait that never ends fails
        // here.
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.controller->historyFailed(), 10000);

        if (listening) {
            // The request did arrive, so the failure comes from silence and not from a broken
            // connection.
            QCOMPARE(service.requests.size(), size_t(1));
            // A failure sooner than this would not be the time-out. A refusal may come at once, so
            // this is checked only when the service listens.
            QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
        }
        QVERIFY(!dashboard.controller->historyLoading());
        QVERIFY(dashboard.controller->listData().isEmpty());
        // The first line is the fetch's own, the second the reason for the failure.
        QCOMPARE(m_console->lines.size(), 2);
        QVERIFY2(m_console->lines.at(1).startsWith(logged), qPrintable(m_console->lines.at(1)));
    }

    // The time-out counts silence: an answer that keeps coming, however slowly, is read whole.
    void slowButSteadyAnswerIsNotCutOff()
    {
        LoopbackService service;
        Dashboard dashboard(service.settings());
        dashboard.test.salesHistory.setTimeout(std::chrono::milliseconds(600));
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));

        const QByteArray body = R"([{"date":"09","soldQuantity":1},{"date":"10","soldQuantity":2}])";
        // Written to directly, because answer() sends head and body in one go.
        QTcpSocket *socket = service.requests.front().socket;
        // The full length is announced first, so the client knows that more is to come after each
        // piece.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n");
        // Well beyond the time-out in all, never silent for half of it.
        for (qsizetype sent = 0; sent < body.size(); sent += 8) {
            // The body has 63 bytes, which makes eight pieces and about two seconds in all,
            // against a limit of 0.6 s for each silence.
            socket->write(body.mid(sent, 8));
            socket->flush();
            QTest::qWait(250);
        }
        QTRY_COMPARE(dashboard.controller->listData().size(), 1);
        QVERIFY(!dashboard.controller->historyFailed());
        QCOMPARE(dashboard.controller->totalTicket(), 3);
    }

    // The progress line: only an answer later than the delay shows that it was waited for.
    void waitingShowsOnlyAfterTheDelay()
    {
        LoopbackService service;
        Dashboard dashboard(service.settings());
        QSignalSpy loading(dashboard.controller, &DateTimeController::historyLoadingChanged);

        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));
        service.answer(0, "[]");
        QTRY_COMPARE(dashboard.controller->listData().size(), 1);
        // Waits past the moment the delay would have run out, to show that an early answer cancels
        // it. A shorter wait could miss a progress line that appears late.
        QTest::qWait(int(DateTimeController::kLoadingDelay.count()) + 200);
        QCOMPARE(loading.size(), 0);

        QElapsedTimer clock;
        clock.start();
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        // Checked straight after the call, before the delay can have passed.
        QVERIFY(!dashboard.controller->historyLoading());
        QTRY_VERIFY(dashboard.controller->historyLoading());
        QVERIFY2(clock.elapsed() >= DateTimeController::kLoadingDelay.count(),
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(service.waitForRequests(2));
        service.answer(1, "[]");
        QTRY_VERIFY(!dashboard.controller->historyLoading());
        // One change to loading and one back; the first, quick fetch contributed none.
        QCOMPARE(loading.size(), 2);
    }

    // Only the latest fetch sets what the panel shows; a request it replaced, whatever it
    // answers, changes nothing, and the wait goes on from the first fetch.
    void theLatestFetchOwnsTheState()
    {
        LoopbackService service;
        Dashboard dashboard(service.settings());
        // Started before the first fetch, because that is where the delay is to be counted from.
        QElapsedTimer clock;
        clock.start();
        dashboard.controller->fetchData(QStringLiteral("Lark"));
        QVERIFY(service.waitForRequests(1));
        // Puts 200 ms between the fetches. If the second one restarted the delay, loading could
        // not show before 200 ms plus the full delay, which is the bound tested below.
        QTest::qWait(200);
        dashboard.controller->fetchData(QStringLiteral("LarkS"));
        QVERIFY(service.waitForRequests(2));
        QTRY_VERIFY(dashboard.controller->historyLoading());
        // A newer fetch does not start the delay again.
        QVERIFY2(clock.elapsed() < 200 + DateTimeController::kLoadingDelay.count(),
                 qPrintable(QString::number(clock.elapsed())));

        QSignalSpy failedChanged(dashboard.controller, &DateTimeController::historyFailedChanged);
        // The replaced request fails. This must neither mark the newer fetch as failed nor end its
        // wait.
        service.answer(0, "[]", "application/json", 500);
        QTest::qWait(300);
        QCOMPARE(failedChanged.size(), 0);
        QVERIFY(dashboard.controller->historyLoading());

        service.answer(1, "[]", "application/json", 500);
        QTRY_VERIFY(dashboard.controller->historyFailed());
        QVERIFY(!dashboard.controller->historyLoading());

        // A new fetch starts clean at once, before any answer.
        dashboard.controller->fetchData(QStringLiteral("LarkS"));
        // No wait comes before this check, so fetchData itself has to clear the failure.
        QVERIFY(!dashboard.controller->historyFailed());
        QVERIFY(service.waitForRequests(3));
        service.answer(2, "[]");
        QTRY_COMPARE(dashboard.controller->listData().size(), 1);
        QVERIFY(!dashboard.controller->historyFailed());
    }

    // Retrying repeats the latest fetch as it was sent, with its console line, and nothing
    // before the first fetch.
    void retryAsksAgainForTheLatestFetch()
    {
        LoopbackService service;
        Dashboard dashboard(service.settings());
        // Nothing has been fetched yet, so there is nothing to repeat: no request and no log line
        // may follow.
        dashboard.controller->retryHistory();
        QTest::qWait(300);
        QVERIFY(service.requests.empty());
        QVERIFY(m_console->lines.isEmpty());

        dashboard.panel->setCurrentMenu(QStringLiteral("LarkS"));
        dashboard.controller->setStartDateText(QStringLiteral("2021/05/03"));
        dashboard.controller->setEndDateText(QStringLiteral("2021/05/04"));
        dashboard.controller->fetchData(QStringLiteral("LarkS"));
        QVERIFY(service.waitForRequests(1));
        // The array is readable, so only the status makes this a failure and no reason is logged.
        // The exact list of lines below relies on that.
        service.answer(0, "[]", "application/json", 500);
        QTRY_VERIFY(dashboard.controller->historyFailed());

        dashboard.controller->retryHistory();
        QVERIFY(!dashboard.controller->historyFailed());
        QVERIFY(service.waitForRequests(2));
        // Product and range must come out byte for byte the same, including the slashes of the
        // picked start date.
        QCOMPARE(service.requests[1].body, service.requests[0].body);
        const QString line = QStringLiteral("end of date 2021-05-04 23:59:59.999");
        // One identical line for the fetch and one for the retry, and nothing else in between.
        QCOMPARE(m_console->lines, (QStringList{line, line}));

        service.answer(1, R"([{"date":"03/05/2021","soldQuantity":2},{"date":"04/05/2021","soldQuantity":3}])");
        QTRY_COMPARE(dashboard.controller->listData().size(), 1);
        QVERIFY(!dashboard.controller->historyFailed());
        QCOMPARE(labelsOf(dashboard.controller->saleDataList()), (QStringList{"03", "04"}));
    }

private:
    // Replaced by init() and dropped by cleanup(), so it is set only while a test runs.
    std::unique_ptr<ConsoleCapture> m_console;
};

QTEST_MAIN(TestSalesHistory)
#include "tst_saleshistory.moc"
