// The chart panel's figures, weeks and months and export, on the dashboard with the real
// controllers against the sales-history service: the selected bar's figure by click and by
// keyboard, the hover tool tip, the switch that regroups the loaded days without asking the
// service again, and the files an export writes. It uses the keyboard, so it runs on an X
// server of its own. Screenshots land in LARKBOARD_SCREENSHOTS for people to look at.

#include "DashboardProgram.h"
#include "QuickItems.h"
#include "controllers/SalesChart.h"
#include "models/SalesGrouping.h"
#include "ui/BarChart.h"

#include <QAccessible>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <map>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

/// How many requests the sales service has received so far.
qsizetype recordedRequests()
{
    QFile file(requiredEnvironment("LARKBOARD_TEST_SALES_RECORD"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

} // namespace

class TestChartPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DashboardProgram> m_program;
    QQuickWindow *m_window = nullptr;

    template<typename T = QQuickItem>
    T *item(const QString &name)
    {
        return findNamed<T>(m_window->contentItem(), name);
    }

    [[nodiscard]] BarChart *chart() { return item<BarChart>(QStringLiteral("chart")); }
    [[nodiscard]] SalesChart *sales() const { return m_program->history->chart(); }

    /// Fetches Lark's history for the range and waits for its bars.
    void load(const QString &first, const QString &last, qsizetype days)
    {
        m_program->history->setStartDateText(first);
        m_program->history->setEndDateText(last);
        m_program->history->fetchData(QStringLiteral("Lark"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 15000);
        QCOMPARE(m_program->history->saleDataList().size(), days);
        // The bars' animation ends before anything is measured or pictured.
        QTest::qWait(BarChart::kAnimationMs * 3);
    }

    /// The point of the window on a category's bar.
    QPoint onBar(int category)
    {
        const QRectF bar = chart()->categoryBar(category);
        return chart()->mapToScene(QPointF(bar.center().x(), bar.bottom() - 2)).toPoint();
    }

    [[nodiscard]] QString figureText() { return textOf(m_window, QStringLiteral("selectedFigureText")); }

    /// "day: quantity" of a loaded record, as the figure shows it.
    [[nodiscard]] QString dayFigure(int index) const
    {
        const QList<DailySale> days = m_program->history->dailySales();
        return days[index].day.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(": ")
            + QString::number(days[index].quantity);
    }

    /// The figure shows just above the selected bar, centred on it.
    void expectFigureAboveBar(int category)
    {
        QCOMPARE(chart()->selectedCategory(), category);
        const QQuickItem *figure = item(QStringLiteral("selectedFigure"));
        QVERIFY(figure->isVisible());
        const QRectF bar = chart()->mapRectToScene(chart()->categoryBar(category));
        const QRectF area = figure->mapRectToScene(figure->boundingRect());
        QVERIFY2(area.bottom() <= bar.top() + 0.5 && bar.top() - area.bottom() < 10,
                 qPrintable(QStringLiteral("figure bottom %1, bar top %2").arg(area.bottom()).arg(bar.top())));
        QVERIFY(qAbs(area.center().x() - bar.center().x()) < 1 || area.left() <= 0.5
                || area.right() >= chart()->mapToScene(QPointF(chart()->width(), 0)).x() - 0.5);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QAccessible::setActive(true);
        m_program = std::make_unique<DashboardProgram>();
        m_window = m_program->show();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Nothing on this test's own display takes the keyboard back once the window has it.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
    }

    void cleanupTestCase() { m_program.reset(); }

    void clickAndKeysShowTheSelectedFigure()
    {
        load(QStringLiteral("2026/12/06"), QStringLiteral("2026/12/12"), 7);
        QVERIFY(!item(QStringLiteral("selectedFigure"))->isVisible());

        // A click selects the bar, shows its day and quantity above it and takes the keyboard.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, onBar(2));
        QCOMPARE(chart()->selectedCategory(), 2);
        QCOMPARE(figureText(), dayFigure(2));
        QCOMPARE(figureText().left(10), QStringLiteral("08/12/2026"));
        expectFigureAboveBar(2);
        // The keyboard's ring shows once a key is used, not for the click.
        QVERIFY(chart()->hasActiveFocus());
        QVERIFY(!chart()->visualFocus());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chart());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), dayFigure(2));
        QTest::qWait(100);
        saveScreenshot(m_window, QStringLiteral("dashboard-selected-day.png"));

        // The arrows step one day and stop at the ends; Home and End go to the ends.
        const struct
        {
            Qt::Key key;
            int category;
        } steps[] = {{Qt::Key_Right, 3}, {Qt::Key_End, 6},  {Qt::Key_Right, 6},
                     {Qt::Key_Left, 5},  {Qt::Key_Home, 0}, {Qt::Key_Left, 0}};
        for (const auto &step : steps) {
            QTest::keyClick(m_window, step.key);
            QCOMPARE(chart()->selectedCategory(), step.category);
            QCOMPARE(figureText(), dayFigure(step.category));
            QCOMPARE(accessible->text(QAccessible::Description), dayFigure(step.category));
        }
        expectFigureAboveBar(0);
        QVERIFY(chart()->visualFocus());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, onBar(1));
        QVERIFY(!chart()->visualFocus());
        QCOMPARE(figureText(), dayFigure(1));

        // New data clears the selection and its figure; the description is the range again.
        load(QStringLiteral("2026/12/06"), QStringLiteral("2026/12/12"), 7);
        QVERIFY(!item(QStringLiteral("selectedFigure"))->isVisible());
        QVERIFY(accessible->text(QAccessible::Description).startsWith(QStringLiteral("2026/12/06 - 2026/12/12")));
    }

    void hoverShowsTheFigureAfterTheDelay()
    {
        load(QStringLiteral("2026/12/06"), QStringLiteral("2026/12/12"), 7);
        auto *tip = item<QObject>(QStringLiteral("barToolTip"));
        QVERIFY(tip);
        QTest::mouseMove(m_window, onBar(4));
        QTRY_COMPARE(chart()->hoveredCategory(), 4);
        QCOMPARE(tip->property("text").toString(), dayFigure(4));
        QTRY_VERIFY_WITH_TIMEOUT(tip->property("opened").toBool(), 5000);
        QTest::mouseMove(m_window, QPoint(2, 2));
        QTRY_COMPARE(chart()->hoveredCategory(), -1);
        QTRY_VERIFY(!tip->property("visible").toBool());
    }

    void switchRegroupsWithoutAsking()
    {
        load(QStringLiteral("2025/01/01"), QStringLiteral("2025/12/31"), 365);
        const QList<DailySale> days = m_program->history->dailySales();
        std::map<int, qint64> byMonth;
        for (const DailySale &day : days)
            byMonth[day.day.month()] += day.quantity;
        const qsizetype requests = recordedRequests();
        QVERIFY(requests > 0);

        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("grouping-Tháng"))));
        QCOMPARE(sales()->grouping(), SalesChart::Month);
        const QVariantList series = chart()->series();
        QCOMPARE(series.size(), 1);
        const auto months = series.constFirst().value<ChartSeries>();
        QCOMPARE(months.id(), QStringLiteral("Lark"));
        QCOMPARE(months.count(), 12);
        for (int month = 1; month <= 12; ++month) {
            QCOMPARE(months.domainAt(month - 1), QStringLiteral("%1/2025").arg(month, 2, 10, QLatin1Char('0')));
            QCOMPARE(months.measureAt(month - 1), byMonth[month]);
        }
        // A month's bar selected by a click shows its name and sum.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, onBar(2));
        QCOMPARE(figureText(), QStringLiteral("03/2025: %1").arg(byMonth[3]));
        QTest::qWait(BarChart::kAnimationMs * 3);
        saveScreenshot(m_window, QStringLiteral("dashboard-year-by-month.png"));

        // Target weeks of 2025: week 1 starts on Wednesday 1 January, week 53 ends on Wednesday
        // 31 December; both are whole weeks of the year as targets count them.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("grouping-Tuần"))));
        QCOMPARE(sales()->grouping(), SalesChart::Week);
        const auto weeks = chart()->series().constFirst().value<ChartSeries>();
        QCOMPARE(weeks.count(), 53);
        QCOMPARE(weeks.domainAt(0), QStringLiteral("Tuần 1"));
        QCOMPARE(weeks.domainAt(52), QStringLiteral("Tuần 53"));
        QCOMPARE(weeks.measureAt(0), days[0].quantity + days[1].quantity + days[2].quantity + days[3].quantity);
        qint64 total = 0;
        for (qsizetype index = 0; index < weeks.count(); ++index)
            total += weeks.measureAt(index);
        QCOMPARE(total, m_program->history->totalTicket());

        // Back to days: the controller's own series, as before the switch.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("grouping-Ngày"))));
        QCOMPARE(chart()->series().size(), 1);
        QCOMPARE(chart()->series().constFirst().value<ChartSeries>().data(),
                 m_program->history->listData().constFirst().value<ChartSeries>().data());
        QTest::qWait(500);
        QCOMPARE(recordedRequests(), requests);
    }

    void weeksOfTwoYearsNameTheirYear()
    {
        // 2025 and the first weeks of 2026: two weeks numbered 1.
        load(QStringLiteral("2025/01/01"), QStringLiteral("2026/01/17"), 382);
        sales()->setGrouping(SalesChart::Week);
        const QStringList titles = sales()->titles();
        QCOMPARE(titles.constFirst(), QStringLiteral("Tuần 1/2025"));
        QVERIFY(titles.contains(QStringLiteral("Tuần 1/2026")));
        QStringList distinct = titles;
        distinct.removeDuplicates();
        QCOMPARE(distinct.size(), titles.size());
        // The bars are labelled so too.
        const auto weeks = chart()->series().constFirst().value<ChartSeries>();
        QCOMPARE(weeks.domainAt(0), QStringLiteral("Tuần 1/2025"));
        sales()->setGrouping(SalesChart::Day);
    }

    void partialPeriodsAreMarkedAndExplained()
    {
        sales()->setGrouping(SalesChart::Week);
        load(QStringLiteral("2026/12/09"), QStringLiteral("2026/12/12"), 4);
        QCOMPARE(chart()->categoryTitles(), QStringList{QStringLiteral("Tuần 49*")});
        QCOMPARE(sales()->notes(), QStringList{QStringLiteral("* chỉ tính 09/12/2026 – 12/12/2026")});
        auto *tip = item<QObject>(QStringLiteral("barToolTip"));
        QTest::mouseMove(m_window, QPoint(2, 2));
        QTest::mouseMove(m_window, onBar(0));
        QTRY_COMPARE(chart()->hoveredCategory(), 0);
        QCOMPARE(
            tip->property("text").toString(),
            QStringLiteral("Tuần 49*: %1\n* chỉ tính 09/12/2026 – 12/12/2026").arg(m_program->history->totalTicket()));
        QTest::mouseMove(m_window, QPoint(2, 2));
        sales()->setGrouping(SalesChart::Day);
    }

    void exportWritesWhatIsShown_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("rows");
        QTest::newRow("days") << int(SalesChart::Day) << QByteArray("date,quantity") << 31;
        QTest::newRow("weeks") << int(SalesChart::Week) << QByteArray("week,quantity") << 5;
        QTest::newRow("months") << int(SalesChart::Month) << QByteArray("month,quantity") << 1;
    }

    void exportWritesWhatIsShown()
    {
        QFETCH(int, grouping);
        QFETCH(QByteArray, header);
        QFETCH(int, rows);
        load(QStringLiteral("2025/12/01"), QStringLiteral("2025/12/31"), 31);
        sales()->setGrouping(SalesChart::Grouping(grouping));
        QCOMPARE(sales()->proposedExportFile(QStringLiteral("csv")).toLocalFile(),
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                     + QStringLiteral("/larkboard-Lark-2025-12-01_2025-12-31.csv"));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("export.csv"));
        QSignalSpy notices(&m_program->notices, &Notices::requested);
        QVERIFY(sales()->exportCsv(QUrl::fromLocalFile(path)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.constFirst(), header + '\r');
        QCOMPARE(lines.size(), rows + 2); // the header, the rows and the empty end after the last CRLF
        qint64 total = 0;
        for (qsizetype line = 1; line <= rows; ++line)
            total += lines[line].split(',').value(1).trimmed().toLongLong();
        QCOMPARE(total, m_program->history->totalTicket());
        QCOMPARE(chart()->series().constFirst().value<ChartSeries>().count(), rows);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.constFirst().constFirst().toString(), QStringLiteral("Đã lưu tệp"));
        sales()->setGrouping(SalesChart::Day);
    }

    void pictureOfThePanel()
    {
        load(QStringLiteral("2025/12/01"), QStringLiteral("2025/12/31"), 31);
        auto *panel = item(QStringLiteral("chartPanel"));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("chart.png"));
        QSignalSpy exported(sales(), &SalesChart::exported);
        sales()->exportImage(panel, QUrl::fromLocalFile(path));
        QVERIFY(exported.wait(10000));
        QImage picture(path);
        QVERIFY(!picture.isNull());
        const double ratio = m_window->effectiveDevicePixelRatio();
        QCOMPARE(picture.size(), (panel->size() * ratio).toSize());
        // The bars are in it, in the chart's colour.
        QVERIFY(pixelsOfColour(picture, picture.rect(), BarChart::palette().constFirst()) > 100);
    }

    void failedExportSaysSoAndLeavesNoFile()
    {
        QTemporaryDir folder;
        QFile plain(folder.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString path = folder.filePath(QStringLiteral("plain/export.csv"));
        QSignalSpy notices(&m_program->notices, &Notices::requested);
        QVERIFY(!sales()->exportCsv(QUrl::fromLocalFile(path)));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.constFirst().constFirst().toString(), QStringLiteral("Không lưu được tệp"));
        QVERIFY(notices.constFirst().at(1).toString().startsWith(path));
        QVERIFY(!QFile::exists(path));

        // The picture too.
        QSignalSpy failed(sales(), &SalesChart::exportFailed);
        sales()->exportImage(item(QStringLiteral("chartPanel")), QUrl::fromLocalFile(folder.filePath("plain/x.png")));
        QVERIFY(failed.wait(10000));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"plain"});
    }

    void exportMenuOffersBothFiles()
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("exportButton"))));
        auto *menu = item<QObject>(QStringLiteral("exportMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(textOf(m_window, QStringLiteral("exportCsv")), QStringLiteral("Xuất CSV"));
        QCOMPARE(textOf(m_window, QStringLiteral("exportPng")), QStringLiteral("Lưu ảnh PNG"));

        // "Lưu ảnh PNG" opens the save dialog on the proposed file; closing it writes nothing.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("exportPng"))));
        auto *dialog = item<QObject>(QStringLiteral("exportDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("selectedFile").toUrl(), sales()->proposedExportFile(QStringLiteral("png")));
        QSignalSpy notices(&m_program->notices, &Notices::requested);
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(notices.size(), 0);
        // The focus goes back to the button the export started from, without a ring after a click.
        auto *button = item(QStringLiteral("exportButton"));
        QTRY_VERIFY(button->hasActiveFocus());
        QVERIFY(!button->property("visualFocus").toBool());

        // From the keyboard: Space opens the menu, Down and Return choose "Xuất CSV", and the
        // focus comes back to the button with its ring once the dialog is closed.
        QTest::mouseMove(m_window, QPoint(5, m_window->height() - 5));
        // Away first: a control that keeps its focus keeps the reason it was given it for.
        chart()->forceActiveFocus(Qt::TabFocusReason);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("selectedFile").toUrl(), sales()->proposedExportFile(QStringLiteral("csv")));
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(button->hasActiveFocus());
        QVERIFY(button->property("visualFocus").toBool());
        QCOMPARE(notices.size(), 0);
    }

    // Last: it makes the page anew, and the tests above expect the page the run began with.
    void reopenedPageStartsOnDays()
    {
        load(QStringLiteral("2026/11/01"), QStringLiteral("2026/12/12"), 42);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("grouping-Tháng"))));
        QCOMPARE(sales()->grouping(), SalesChart::Month);

        // Closed and opened again, and opened for the other product: days each time.
        for (const QString &product : {QStringLiteral("Lark"), QStringLiteral("LarkS")}) {
            m_program->panel->setCurrentMenu(QStringLiteral("none"));
            QTRY_VERIFY(!item(QStringLiteral("detailPage")));
            m_program->open(product);
            QTRY_VERIFY(item(QStringLiteral("detailPage")));
            QCOMPARE(sales()->grouping(), SalesChart::Day);
            QVERIFY(item(QStringLiteral("grouping-Ngày"))->property("chosen").toBool());
            QVERIFY(!item(QStringLiteral("grouping-Tháng"))->property("chosen").toBool());
            QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("grouping-Tuần"))));
            QCOMPARE(sales()->grouping(), SalesChart::Week);
        }
        m_program->panel->setCurrentMenu(QStringLiteral("none"));
        QTRY_VERIFY(!item(QStringLiteral("detailPage")));
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
        QCOMPARE(sales()->grouping(), SalesChart::Day);
    }
};

QTEST_MAIN(TestChartPanel)
#include "tst_chartpanel.moc"
