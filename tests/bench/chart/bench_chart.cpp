// How fast the dashboard's chart shows a sales history: for 31, 365 and 3,650 daily records
// fetched from the real sales-history service, the time from the answer's arrival to the first
// frame that shows the chart and to the frame that ends its animation, and the peak memory; then
// 3,650 days summed by target week and by month, from the answer and from a switch of the loaded
// days. Figures only: nothing here passes or fails on time.

#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"
#include "controllers/SalesChart.h"
#include "ui/BarChart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

// A statically linked QML plugin has to be named in the program, or the import of its module in
// the QML text below would fail.
Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

// An odd number, so the median is a measured run: the fourth of seven in sorted order.
constexpr int kRuns = 7;
// The chart's box on the dashboard of a 1920x1080 screen.
constexpr int kChartWidth = 647;
constexpr int kChartHeight = 784;

// Reads one field of the process status on Linux, where sizes stand in kB: "VmHWM:  204800 kB"
// gives 200. The field name is passed with its colon. The result is -1 when the status cannot be
// read or has no such field.
double mebibytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Frame times measured on the render thread against one clock.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow &window)
    {
        m_clock.start();
        // This signal comes just before the scene graph takes over the state of the items. A frame
        // synchronised before the arrival may still be swapped after it, so only a synchronisation
        // that follows the arrival lets a frame count. Direct connections run the handlers on the
        // emitting thread at that moment, without waiting for the GUI thread's event loop.
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [this] {
                if (m_arrived.load())
                    m_syncedAfterArrival.store(true);
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                const qint64 now = m_clock.nsecsElapsed();
                // The first counted frame is kept until the next arm(), while the last frame is
                // overwritten by each swap. Once the window is idle, the latter is therefore the
                // end of the animation.
                if (m_syncedAfterArrival.load() && m_firstFrame.load() < 0)
                    m_firstFrame.store(now);
                m_lastFrame.store(now);
            },
            Qt::DirectConnection);
    }

    // Begins a measurement. Until answerArrived() is called no frame counts, so frames that show
    // the chart being cleared leave shown() false.
    void arm()
    {
        m_arrived.store(false);
        m_syncedAfterArrival.store(false);
        m_firstFrame.store(-1);
    }
    void answerArrived()
    {
        // The time is stored before the flag is raised. It needs no atomic, since the frame
        // handlers look at the flag alone and the time is read where it was written, on the main
        // thread.
        m_arrival = m_clock.nsecsElapsed();
        m_arrived.store(true);
    }
    [[nodiscard]] bool shown() const { return m_firstFrame.load() >= 0; }
    // Nanoseconds to milliseconds; meaningful only once shown() is true, as the stored time is -1
    // before that.
    [[nodiscard]] double firstFrameMs() const { return double(m_firstFrame.load() - m_arrival) / 1e6; }
    [[nodiscard]] double lastFrameMs() const { return double(m_lastFrame.load() - m_arrival) / 1e6; }

private:
    QElapsedTimer m_clock;
    qint64 m_arrival = 0;
    std::atomic<bool> m_arrived{false};
    std::atomic<bool> m_syncedAfterArrival{false};
    std::atomic<qint64> m_firstFrame{-1};
    std::atomic<qint64> m_lastFrame{0};
};

struct Figures
{
    std::vector<double> firstFrame;
    std::vector<double> animationEnd;

    // Works on a copy, so the runs keep their order. An even count gives the upper of the two
    // middle values, {1, 2, 3, 4} giving 3, and no values give 0.
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
};

Settings serviceSettings()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the port there is nothing to measure, so the program aborts here with the reason
    // instead of running into timeouts later.
    if (!env.contains(QStringLiteral("LARKBOARD_TEST_SALES_PORT")))
        qFatal("LARKBOARD_TEST_SALES_PORT is not set: run through CTest, which starts the sales service");
    Settings settings = validTestSettings();
    settings.salesHost = env.value(QStringLiteral("LARKBOARD_TEST_SALES_HOST"));
    settings.salesPort = env.value(QStringLiteral("LARKBOARD_TEST_SALES_PORT")).toInt();
    settings.salesToken = env.value(QStringLiteral("LARKBOARD_SALES_TOKEN"));
    return settings;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestContext test(serviceSettings());
    auto &panel = test.context->registry().obtain(std::make_unique<ControlPanelController>(*test.context));
    auto &controller = test.context->registry().obtain(std::make_unique<DateTimeController>(*test.context));
    panel.setCurrentMenu(QStringLiteral("Lark"));

    // The chart as the dashboard binds it: to the controller's listData through QML.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Larkboard\n"
                                     "Window { width: %1; height: %2; color: \"white\"; visible: true\n"
                                     "  BarChart { anchors.fill: parent; series: DateTimeController.chart.series;\n"
                                     "    categoryTitles: DateTimeController.chart.titles } }")
                          .arg(kChartWidth)
                          .arg(kChartHeight)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    // One check covers both failures: a component with errors creates a null object, and a root of
    // another type casts to null.
    if (!window) {
        std::fprintf(stderr, "bench_chart: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Frames are drawn only for an exposed window, so measuring has to wait for it.
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    auto *chart = root->findChild<BarChart *>();

    FrameClock frames(*window);
    // Time counts from the moment the reply has finished, which keeps the service's own answering
    // time out of the figures.
    QObject::connect(test.context->services().network, &QNetworkAccessManager::finished, window,
                     [&frames](QNetworkReply *) { frames.answerArrived(); });

    std::printf(
        "chart benchmark: %dx%d logical pixels, %s, %d runs per size, after one warm-up\n", kChartWidth, kChartHeight,
        window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "OpenGL", kRuns);
    std::printf("%8s %24s %24s %14s\n", "records", "answer->first frame ms", "answer->animation end ms",
                "peak RSS MiB");

    const QDate first(2016, 1, 1);
    // Cleared by the first failure; it then skips the later sections and decides the exit code.
    bool complete = true;
    for (const int days : {31, 365, 3650}) {
        controller.setStartDateText(first.toString(QStringLiteral("yyyy-MM-dd")));
        // Both ends belong to the range, hence one day less: 31 days run from 1 to 31 January
        // 2016.
        controller.setEndDateText(first.addDays(days - 1).toString(QStringLiteral("yyyy-MM-dd")));
        Figures figures;
        // Run -1 is the warm-up: it goes through the same steps, but its times are not kept.
        for (int run = -1; run < kRuns; ++run) {
            frames.arm();
            // A new spy for each run starts counting at zero, and it has to exist before the fetch
            // to see the clearing.
            QSignalSpy filled(&controller, &DateTimeController::listDataChanged);
            // The record count is checked as well, because a frame drawn from fewer days would
            // give a figure for another chart.
            controller.fetchData(QStringLiteral("Lark"));
            // The first change is the clearing; the second is the answer.
            if (!QTest::qWaitFor([&] { return filled.size() >= 2 && frames.shown(); }, 20000)
                || controller.saleDataList().size() != days) {
                std::fprintf(stderr, "bench_chart: no chart of %d records (got %lld)\n", days,
                             static_cast<long long>(controller.saleDataList().size()));
                complete = false;
                break;
            }
            // Let the animation run out and the window go idle.
            QTest::qWait(BarChart::kAnimationMs * 4);
            if (run >= 0) {
                figures.firstFrame.push_back(frames.firstFrameMs());
                figures.animationEnd.push_back(frames.lastFrameMs());
            }
        }
        // When no run was kept there is no smallest or largest element to dereference below.
        if (figures.firstFrame.empty())
            continue;
        const auto [minFirst, maxFirst] = std::minmax_element(figures.firstFrame.begin(), figures.firstFrame.end());
        // The peak belongs to the whole process so far and never falls. As the sizes rise from row
        // to row, no row shows the peak of a larger one.
        std::printf("%8d %9.1f (%5.1f..%6.1f) %9.1f (%5.1f..%6.1f) %14.1f\n", days, Figures::median(figures.firstFrame),
                    *minFirst, *maxFirst, Figures::median(figures.animationEnd),
                    *std::min_element(figures.animationEnd.begin(), figures.animationEnd.end()),
                    *std::max_element(figures.animationEnd.begin(), figures.animationEnd.end()), mebibytes("VmHWM:"));
    }

    // 3,650 days by target week (530 bars: weeks cut at the years' ends count twice) and by month
    // (120): from the answer, with the grouping already chosen, and from a switch of the days
    // already loaded (no request).
    SalesChart &sales = *controller.chart();
    for (const auto &[grouping, name] :
         {std::pair{SalesChart::Week, "weeks"}, std::pair{SalesChart::Month, "months"}}) {
        if (!complete)
            break;
        controller.setStartDateText(first.toString(QStringLiteral("yyyy-MM-dd")));
        controller.setEndDateText(first.addDays(3649).toString(QStringLiteral("yyyy-MM-dd")));
        Figures fromAnswer;
        Figures fromSwitch;
        qsizetype bars = 0;
        for (int run = -1; run < kRuns && complete; ++run) {
            // Chosen before the fetch, so that the answer is drawn grouped at once and not first
            // as 3,650 single days.
            sales.setGrouping(grouping);
            frames.arm();
            QSignalSpy filled(&controller, &DateTimeController::listDataChanged);
            controller.fetchData(QStringLiteral("Lark"));
            complete = QTest::qWaitFor([&] { return filled.size() >= 2 && frames.shown(); }, 20000)
                && controller.saleDataList().size() == 3650;
            QTest::qWait(BarChart::kAnimationMs * 4);
            // Read now, because the arm() for the switch below discards the first frame's time.
            const double answerMs = frames.firstFrameMs();
            // Back to single days, so that the timed call below is a real change. The wait lets
            // the frames of this step run out before the clock is armed again.
            sales.setGrouping(SalesChart::Day);
            QTest::qWait(BarChart::kAnimationMs * 4);
            frames.arm();
            // A switch makes no request, so the arrival is marked by hand just before it; the time
            // of the regrouping itself is thus included.
            frames.answerArrived();
            sales.setGrouping(grouping);
            // After a failed answer the wait is skipped, and the failure is kept.
            complete = complete && QTest::qWaitFor([&] { return frames.shown(); }, 5000);
            // Counted in the series the chart itself holds, after the switch, so the printed
            // number is that of the bars measured.
            bars = chart ? chart->series().value(0).value<ChartSeries>().count() : 0;
            QTest::qWait(BarChart::kAnimationMs * 4);
            if (run >= 0 && complete) {
                fromAnswer.firstFrame.push_back(answerMs);
                fromSwitch.firstFrame.push_back(frames.firstFrameMs());
            }
        }
        if (!complete) {
            std::fprintf(stderr, "bench_chart: 3,650 days by %s were never drawn\n", name);
            break;
        }
        // Reached only if every run succeeded, so both lists hold seven values and have a largest
        // one.
        std::printf("3,650 days by %s (%lld bars): answer->first frame median %.1f ms (max %.1f), "
                    "switch->first frame median %.1f ms (max %.1f)\n",
                    name, static_cast<long long>(bars), Figures::median(fromAnswer.firstFrame),
                    *std::max_element(fromAnswer.firstFrame.begin(), fromAnswer.firstFrame.end()),
                    Figures::median(fromSwitch.firstFrame),
                    *std::max_element(fromSwitch.firstFrame.begin(), fromSwitch.firstFrame.end()));
    }
    // One bar per day again, so the chart already shows 365 bars when the single value changes
    // below.
    sales.setGrouping(SalesChart::Day);

    // One value changed among 365 bars, straight into the chart: the cost of a small update.
    if (chart && complete) {
        // The start date still stands from the loops above; 364 days later makes 365 records.
        controller.setEndDateText(first.addDays(364).toString(QStringLiteral("yyyy-MM-dd")));
        QSignalSpy filled(&controller, &DateTimeController::listDataChanged);
        controller.fetchData(QStringLiteral("Lark"));
        complete
            = QTest::qWaitFor([&] { return filled.size() >= 2; }, 20000) && controller.saleDataList().size() == 365;
        QTest::qWait(BarChart::kAnimationMs * 4);
        std::vector<double> times;
        for (int run = 0; complete && run < kRuns; ++run) {
            QList<SaleDataModel> records = controller.saleDataList();
            // Each run starts from the controller's unchanged records, so the amount added has to
            // differ for the chart to change again: 100 sold becomes 150 in the first run, 151 in
            // the second.
            records[180].soldQuantity = QString::number(records[180].soldQuantity.toLongLong() + 50 + run);
            frames.arm();
            // Marked before the series is built from the records, so that work counts in the time
            // too.
            frames.answerArrived();
            chart->setSeries({QVariant::fromValue(ChartSeries::overSales(QStringLiteral("Lark"), records))});
            if (!QTest::qWaitFor([&] { return frames.shown(); }, 5000)) {
                std::fprintf(stderr, "bench_chart: the changed chart was never drawn\n");
                complete = false;
                break;
            }
            times.push_back(frames.firstFrameMs());
            QTest::qWait(BarChart::kAnimationMs * 4);
        }
        if (complete)
            std::printf("one value changed among 365 bars -> first frame: median %.1f ms\n", Figures::median(times));
    }
    // The first figure is the highest of the whole run, the second what is resident now; the
    // difference is memory given back since.
    std::printf("peak RSS %.1f MiB, RSS now %.1f MiB\n", mebibytes("VmHWM:"), mebibytes("VmRSS:"));
    return complete ? 0 : 1;
}
