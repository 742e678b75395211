/*
 * Checks the bar chart at three levels: the arithmetic of its value scale, the placement of its
 * category labels, and the pixels it draws. The helpers turn plain numbers into series wrapped as
 * QVariants, the form in which both setSeries and a QML binding take them. Tests that look at
 * pixels build their own ChartWindow, so no selection, hidden series or running animation passes
 * from one to the next. They ask the chart for a bar's rectangle and then read the grabbed frame
 * there, which ties the reported geometry to what is drawn. Since changes are animated, a frame is
 * read after a wait or polled.
 */
#include "models/SaleData.h"
#include "ui/BarChart.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// The plugin is linked statically, so this reference keeps it in the program; "import Larkboard"
// in seriesArriveThroughQml depends on it. It has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;

namespace {

// Labels are two-digit days that start again after 31: index 0 gives "01", index 30 gives "31" and
// index 31 gives "01" again. In a long series they are therefore not unique, and a category is
// known by its index.
ChartSeries seriesOf(const QString &name, const QList<qint64> &values, const QString &labelPrefix = {})
{
    QList<SaleDataModel> records;
    for (qsizetype i = 0; i < values.size(); ++i)
        records.append(SaleDataModel{labelPrefix + QStringLiteral("%1").arg(i % 31 + 1, 2, 10, QLatin1Char('0')),
                                     QString::number(values[i])});
    return ChartSeries::overSales(name, records);
}

QVariantList listOf(std::initializer_list<ChartSeries> series)
{
    QVariantList list;
    for (const ChartSeries &one : series)
        list.append(QVariant::fromValue(one));
    return list;
}

QList<qint64> constant(qsizetype count, qint64 value)
{
    // The parentheses matter: braces would pick the initializer-list constructor and make a list
    // of two elements, count and value.
    return QList<qint64>(count, value);
}

// A window showing one chart, rendered for real: the pixels are what a user would see.
class ChartWindow
{
public:
    // Waits until the window is exposed, because the tests go on to grab frames from it. A failed
    // QVERIFY would only leave the constructor and let the test body run on, so qFatal ends the
    // process instead.
    ChartWindow()
    {
        window.resize(640, 420);
        window.setColor(Qt::white);
        // The content item becomes the chart's parent, which puts it in the scene and leaves its
        // deletion to the window. The chart stays at the origin, so its own coordinates are also
        // window coordinates; click() and colourAt() rely on that.
        chart = new BarChart(window.contentItem());
        chart->setSize(QSizeF(640, 420));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the chart window was never exposed");
    }

    // Each call renders anew. A test that polls must call this inside the QTRY macro, while one
    // that has waited out the animation can take all its samples from a single image.
    [[nodiscard]] QImage frame() { return window.grabWindow(); }

    // The colour in the middle of a rectangle of the chart, in the grabbed frame's pixels.
    [[nodiscard]] QColor colourAt(const QImage &image, QPointF at) const
    {
        // The chart measures in logical pixels, the image in device pixels: at a ratio of 2 the
        // point (100, 50) is read from pixel (200, 100).
        const qreal ratio = image.devicePixelRatio();
        return QColor::fromRgba(image.pixel(int(at.x() * ratio), int(at.y() * ratio)));
    }

    // Three times the animation's length leaves room for a slow machine. qWait keeps the event
    // loop running, without which the animation would not advance.
    void waitForAnimation() { QTest::qWait(BarChart::kAnimationMs * 3); }

    void click(QPointF at) { QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint()); }

    QQuickWindow window;
    // Not owned here; valid as long as the window is.
    BarChart *chart = nullptr;
};

} // namespace

class TestBarChart : public QObject
{
    Q_OBJECT

private slots:
    void niceScale_data()
    {
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("step");

        // Equal ends would give a range of zero height, so the scale is expected to open up to 0
        // to 1.
        QTest::newRow("no data") << 0.0 << 0.0 << 5 << 0.0 << 1.0 << 1.0;
        QTest::newRow("counts never get fractional steps") << 0.0 << 3.0 << 5 << 0.0 << 3.0 << 1.0;
        // 173 over 5 ticks is 34.6 a step, which goes up to 50; the maximum is then the next
        // multiple, 200, reached in four steps.
        QTest::newRow("a week of sales") << 0.0 << 173.0 << 5 << 0.0 << 200.0 << 50.0;
        QTest::newRow("exactly on a step") << 0.0 << 200.0 << 4 << 0.0 << 200.0 << 50.0;
        // Both ends move outwards to a multiple of the step: with 50, -20 goes down to -50 and 95
        // up to 100.
        QTest::newRow("returns below zero") << -20.0 << 95.0 << 5 << -50.0 << 100.0 << 50.0;
        // A double cannot hold this odd number and rounds it to 9007199254740992. The scale still
        // has to end on a round value, five steps of 2e15.
        QTest::newRow("beyond 2^53") << 0.0 << 9007199254740993.0 << 5 << 0.0 << 1e16 << 2e15;
    }

    void niceScale()
    {
        QFETCH(double, lowest);
        QFETCH(double, highest);
        QFETCH(int, ticks);
        const ValueScale scale = ValueScale::nice(lowest, highest, ticks);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, step);
        // QCOMPARE allows doubles a tiny relative difference, but that leaves no room around zero:
        // an expected 0 has to be met exactly.
        QCOMPARE(scale.minimum, minimum);
        QCOMPARE(scale.maximum, maximum);
        QCOMPARE(scale.step, step);
    }

    void labelsNeverOverlap_data()
    {
        QTest::addColumn<int>("categories");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("everyLabel");

        // At most 1200 / 31, about 38 pixels, for each label, enough for two digits. The narrow
        // chart has about 7 and has to leave labels out.
        QTest::newRow("a month on a wide chart") << 31 << 1200.0 << true;
        QTest::newRow("a month on a narrow chart") << 31 << 220.0 << false;
        QTest::newRow("a year") << 365 << 640.0 << false;
        QTest::newRow("ten years") << 3650 << 640.0 << false;
    }

    void labelsNeverOverlap()
    {
        QFETCH(int, categories);
        QFETCH(double, width);
        QFETCH(bool, everyLabel);

        QStringList labels;
        for (int i = 0; i < categories; ++i)
            labels.append(QStringLiteral("%1").arg(i % 31 + 1, 2, 10, QLatin1Char('0')));
        QFont font;
        // A size in pixels keeps the label widths independent of the screen's resolution, which a
        // point size would not.
        font.setPixelSize(14);
        const BarChartLayout layout
            = BarChartLayout::compute(QSizeF(width, 400), font, {QStringLiteral("Lark")}, {false}, labels, 0, 100);

        const auto &shown = layout.labels();
        // Has to come before front(), which must not be called on an empty container; a failed
        // QVERIFY leaves the test here.
        QVERIFY(!shown.empty());
        QCOMPARE(shown.front().category, 0);
        // Works in both directions: the wide chart must not drop a label without need, and the
        // others must drop at least one.
        QCOMPARE(shown.size() == size_t(categories), everyLabel);
        for (size_t i = 0; i < shown.size(); ++i) {
            QVERIFY(shown[i].rect.left() >= 0 && shown[i].rect.right() <= width);
            QCOMPARE(shown[i].text, labels[shown[i].category]);
            if (i > 0) {
                // Comparing neighbours is enough: if each label ends before the next one begins,
                // no two labels further apart can meet.
                QVERIFY2(shown[i - 1].rect.right() <= shown[i].rect.left(),
                         qPrintable(QStringLiteral("labels %1 and %2 overlap").arg(i - 1).arg(i)));
                QVERIFY(shown[i - 1].category < shown[i].category);
            }
        }
    }

    void seriesArriveThroughQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Set before create(), since the binding to chartData is evaluated while the object is
        // being created.
        engine.rootContext()->setContextProperty(QStringLiteral("chartData"),
                                                 listOf({seriesOf(QStringLiteral("Lark"), {3, 1, 2})}));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Larkboard\n"
                          "BarChart { width: 400; height: 300; series: chartData }",
                          QUrl());
        // The caller owns what create() returns. Declared after the engine, the object is
        // destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *chart = qobject_cast<BarChart *>(object.get());
        QVERIFY(chart);
        // The item is in no window here, so the bar's rectangle has to come from the layout alone,
        // without a frame being drawn.
        QVERIFY(!chart->barRect(0, 0).isEmpty());
        // The values are read through the series' measure accessor: 3 stands three times as tall as 1.
        QCOMPARE(chart->barRect(0, 0).height() / chart->barRect(0, 1).height(), 3.0);
    }

    void emptyListShowsAnEmptyPlotAndLegend()
    {
        ChartWindow view;
        view.chart->setSeries({});
        view.waitForAnimation();
        const QImage image = view.frame();
        const QRectF plot = view.chart->plotRect();
        QVERIFY(view.chart->legendEntryRect(0).isNull());
        // Only white and the grey of the grid: no bar colour anywhere in the plot.
        for (int x = int(plot.left()) + 1; x < int(plot.right()); x += 3) {
            // Samples every third pixel along the middle row. White and grey have no saturation,
            // and the limit of 20 out of 255 leaves a small margin.
            const QColor colour = view.colourAt(image, QPointF(x, plot.center().y()));
            QVERIFY2(colour.saturation() < 20, qPrintable(colour.name()));
        }
    }

    void seriesWithoutValuesShowsItsLegendEntryOnly()
    {
        ChartWindow view;
        view.chart->setSeries(listOf({seriesOf(QStringLiteral("none"), {})}));
        view.waitForAnimation();
        const QImage image = view.frame();
        const QRectF entry = view.chart->legendEntryRect(0);
        QVERIFY(!entry.isEmpty());
        // Half the entry's height in from its left edge is where the entry's colour patch is
        // expected.
        QCOMPARE(view.colourAt(image, QPointF(entry.left() + entry.height() / 2, entry.center().y())),
                 BarChart::palette().constFirst());
        QCOMPARE(view.chart->plotRect().top() > entry.bottom(), true);
        QVERIFY(view.chart->barRect(0, 0).isNull());
    }

    void dataChangesAnimateToTheirBars()
    {
        ChartWindow view;
        view.chart->setSeries(listOf({seriesOf(QStringLiteral("Lark"), {10, 20, 30})}));
        // barRect gives the final place at once, while the drawn bar is still growing. Two pixels
        // below the top of the tallest bar is among the last spots to be covered, so it tells the
        // start from the end.
        const QRectF last = view.chart->barRect(0, 2);
        const QPointF nearTop(last.center().x(), last.top() + 2);

        // The first frame shows where the bars come from (nothing), the end shows the data.
        QVERIFY(view.colourAt(view.frame(), nearTop) != BarChart::palette().constFirst());
        QTRY_COMPARE(view.colourAt(view.frame(), nearTop), BarChart::palette().constFirst());
        for (int category = 0; category < 3; ++category) {
            const QRectF bar = view.chart->barRect(0, category);
            QCOMPARE(view.colourAt(view.frame(), bar.center()), BarChart::palette().constFirst());
        }
        QCOMPARE(last.height() / view.chart->barRect(0, 0).height(), 3.0);
    }

    void seriesStandSideBySideInDataOrder()
    {
        ChartWindow view;
        view.chart->setSeries(
            listOf({seriesOf(QStringLiteral("Lark"), {5, 6}), seriesOf(QStringLiteral("LarkS"), {7, 8})}));
        view.waitForAnimation();
        const QImage image = view.frame();
        for (int category = 0; category < 2; ++category) {
            const QRectF first = view.chart->barRect(0, category);
            const QRectF second = view.chart->barRect(1, category);
            QVERIFY(first.right() <= second.left());
            // With two categories, a pair of bars narrower than half the plot leaves a gap between
            // the groups.
            QVERIFY(second.right() - first.left() < view.chart->plotRect().width() / 2);
            QCOMPARE(view.colourAt(image, first.center()), BarChart::palette().at(0));
            QCOMPARE(view.colourAt(image, second.center()), BarChart::palette().at(1));
        }
        QVERIFY(view.chart->barRect(0, 1).left() > view.chart->barRect(1, 0).right());
    }

    void clickSelectsTheNearestCategory()
    {
        ChartWindow view;
        view.chart->setSeries(listOf({seriesOf(QStringLiteral("Lark"), {4, 8, 6, 2})}));
        view.waitForAnimation();
        // Created after the data is set, so that only signals caused by the click are counted.
        QSignalSpy selected(view.chart, &BarChart::selectedCategoryChanged);

        // Between the bars, nearer the third: the third is chosen and drawn highlighted.
        const QRectF third = view.chart->barRect(0, 2);
        // The point lies on no bar: it is left of the third one and also above it, as 6 stays well
        // below the top of a scale that has to hold 8.
        view.click(QPointF(third.left() - 2, view.chart->plotRect().top() + 3));
        QCOMPARE(view.chart->selectedCategory(), 2);
        QCOMPARE(selected.size(), 1);
        const QColor highlight = BarChart::highlightOf(BarChart::palette().constFirst());
        QTRY_COMPARE(view.colourAt(view.frame(), third.center()), highlight);
        QCOMPARE(view.colourAt(view.frame(), view.chart->barRect(0, 1).center()), BarChart::palette().constFirst());

        // New data clears the choice.
        view.chart->setSeries(listOf({seriesOf(QStringLiteral("Lark"), {1})}));
        // Only one category is left, so the old index 2 would point past the data.
        QCOMPARE(view.chart->selectedCategory(), -1);
    }

    void legendClickHidesAndShowsTheSeries()
    {
        ChartWindow view;
        view.chart->setSeries(
            listOf({seriesOf(QStringLiteral("Lark"), {4, 8}), seriesOf(QStringLiteral("LarkS"), {3, 5})}));
        view.waitForAnimation();
        // Kept from before the click, because barRect is null once the series is hidden and the
        // old spot could no longer be found.
        const QRectF larkBar = view.chart->barRect(0, 1);

        view.click(view.chart->legendEntryRect(0).center());
        QCOMPARE(view.chart->hiddenSeries(), QStringList{QStringLiteral("Lark")});
        QVERIFY(view.chart->barRect(0, 1).isNull());
        QTRY_VERIFY(view.colourAt(view.frame(), larkBar.center()) != BarChart::palette().at(0));
        // The other series keeps its bars and takes the room.
        QCOMPARE(view.colourAt(view.frame(), view.chart->barRect(1, 1).center()), BarChart::palette().at(1));

        // Hidden by name, so a fetch that brings the same series back keeps it hidden.
        view.chart->setSeries(
            listOf({seriesOf(QStringLiteral("Lark"), {4, 8}), seriesOf(QStringLiteral("LarkS"), {3, 5})}));
        QVERIFY(view.chart->barRect(0, 1).isNull());

        // A hidden series keeps its legend entry; without it there would be nothing to click to
        // bring the series back.
        view.click(view.chart->legendEntryRect(0).center());
        QVERIFY(view.chart->hiddenSeries().isEmpty());
        view.waitForAnimation();
        QTRY_COMPARE(view.colourAt(view.frame(), view.chart->barRect(0, 1).center()), BarChart::palette().at(0));
    }

    // What a user sees, counted: each series' colour covers as many pixels of the plot as its
    // bars' areas add up to, whichever renderer drew them.
    void barPixelsMatchTheData()
    {
        ChartWindow view;
        const QList<qint64> lark{3, 7, 0, 12, 5};
        const QList<qint64> larkS{4, 1, 9, 2, 6};
        view.chart->setSeries(
            listOf({seriesOf(QStringLiteral("Lark"), lark), seriesOf(QStringLiteral("LarkS"), larkS)}));
        view.waitForAnimation();
        const QImage image = view.frame();
        const qreal ratio = image.devicePixelRatio();
        // A QRect made from two corners includes both, hence the <= in the loops below. Counting
        // inside the plot only keeps the legend's patches of the same colours out of the sum.
        const QRect plot(
            QPoint(int(view.chart->plotRect().left() * ratio), int(view.chart->plotRect().top() * ratio)),
            QPoint(int(view.chart->plotRect().right() * ratio), int(view.chart->plotRect().bottom() * ratio)));
        for (int series = 0; series < 2; ++series) {
            const QRgb colour = BarChart::palette().at(series).rgb();
            qint64 counted = 0;
            for (int y = plot.top(); y <= plot.bottom(); ++y) {
                for (int x = plot.left(); x <= plot.right(); ++x)
                    counted += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
            }
            double expected = 0;
            // Snapping can move an edge by half a pixel, so a bar may gain or lose about one in
            // width and in height: w + h + 1 pixels. A 20 by 100 bar at ratio 1 has an area of
            // 2000 and a slack of 121.
            double slack = 0;
            for (int category = 0; category < 5; ++category) {
                const QRectF bar = view.chart->barRect(series, category);
                expected += bar.width() * bar.height() * ratio * ratio;
                // Each edge is snapped to the pixel grid.
                slack += (bar.width() + bar.height()) * ratio + 1;
            }
            QVERIFY2(std::abs(double(counted) - expected) <= slack,
                     qPrintable(QStringLiteral("series %1: %2 pixels of its colour, bars of %3 ± %4")
                                    .arg(series)
                                    .arg(counted)
                                    .arg(expected)
                                    .arg(slack)));
        }
    }

    void thousandsOfBarsAllShow()
    {
        ChartWindow view;
        view.chart->setSeries(listOf({seriesOf(QStringLiteral("Lark"), constant(3650, 7))}));
        view.waitForAnimation();
        const QImage image = view.frame();
        const QRectF plot = view.chart->plotRect();
        // All values are equal, so the middle of the first bar is a height that lies inside every
        // bar.
        const double y = view.chart->barRect(0, 0).center().y();
        // Each bar is far narrower than a pixel; the plot must still be filled along its width.
        for (int category = 0; category < 3650; category += 97) {
            const QRectF bar = view.chart->barRect(0, category);
            // Makes sure the case is really the one meant: 3650 bars in at most 640 pixels are
            // less than 0.18 wide each.
            QVERIFY(bar.width() < 1);
            QCOMPARE(view.colourAt(image, QPointF(bar.center().x(), y)), BarChart::palette().constFirst());
        }
        QVERIFY(plot.width() > 400);
    }
};

// Creates a GUI application, which the windows and the font measurements need. The moc file is
// included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestBarChart)
#include "tst_barchart.moc"
