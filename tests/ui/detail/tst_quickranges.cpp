// The dashboard's quick-range menu and the line that compares the total with the period before
// the range, in a real window against the recording sales-history service; the clock is set by
// hand to Monday 14 December 2026, 10:00. Screenshots land in LARKBOARD_SCREENSHOTS.

#include "ConsoleCapture.h"
#include "DashboardProgram.h"
#include "QuickItems.h"
#include "SalesRecord.h"

#include <QQuickStyle>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

class TestQuickRanges : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DashboardProgram> m_program;
    QQuickWindow *m_window = nullptr;
    ConsoleCapture m_console;

    template<typename T = QQuickItem>
    T *item(const QString &name)
    {
        return findNamed<T>(m_window->contentItem(), name);
    }

    [[nodiscard]] QStringList fetches() const
    {
        QStringList days;
        for (const QString &line : m_console.lines) {
            if (line.startsWith(QStringLiteral("end of date ")))
                days.append(line.mid(12, 10));
        }
        return days;
    }

    /// Whether a visible item under root shows exactly this text (a tooltip's, say).
    static bool shownText(QQuickItem *root, const QString &text)
    {
        if (!root->isVisible())
            return false;
        if (root->property("text").toString() == text)
            return true;
        const QList<QQuickItem *> children = root->childItems();
        return std::any_of(children.cbegin(), children.cend(),
                           [&text](QQuickItem *child) { return shownText(child, text); });
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_program = std::make_unique<DashboardProgram>();
        m_window = m_program->show();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_program->open(QStringLiteral("Lark"));
        QTRY_VERIFY(item(QStringLiteral("detailPage")));
    }

    void cleanupTestCase() { m_program.reset(); }

    void comparisonLineShowsUnderTheTotal()
    {
        // The page asked for the week before the default one, after the week itself.
        auto *line = item(QStringLiteral("previousPeriodText"));
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(line->property("text").toString().contains(QStringLiteral("so với kỳ trước")), 10000);
        QVERIFY(line->isVisible());
        static const QRegularExpression form(QStringLiteral("^[▲▼] \\d+,\\d% so với kỳ trước$"));
        QVERIFY2(form.match(line->property("text").toString()).hasMatch(),
                 qPrintable(line->property("text").toString()));
        const bool rising = line->property("text").toString().startsWith(u'▲');
        QCOMPARE(line->property("color").value<QColor>(), QColor(rising ? "#1E7B4A" : "#C62828"));

        // It hangs under the total, inside the card, and moves nothing: each card centres its
        // content, so a taller "Tổng phiếu" card content would lift its label above the others'.
        auto *card = item(QStringLiteral("totalCard"));
        auto *total = item(QStringLiteral("totalText"));
        const QRectF lineBox = line->mapRectToItem(card, QRectF(0, 0, line->width(), line->height()));
        QVERIFY(lineBox.top()
                >= total->mapRectToItem(card, QRectF(0, 0, total->width(), total->height())).bottom() - 1);
        QVERIFY(lineBox.bottom() <= card->height());
        const QList<QQuickItem *> labels = findAllNamed(m_window->contentItem(), QStringLiteral("label"));
        QVERIFY(labels.size() >= 4);
        QCOMPARE(labels[0]->mapToScene({0, 0}).y(), labels[1]->mapToScene({0, 0}).y());
        // On Monday the default week so far, Sunday and Monday, is set against last week's
        // Sunday and Monday, and the line's tooltip names them.
        QTest::mouseMove(m_window, line->mapToScene(QPointF(2, line->height() / 2)).toPoint());
        const QString tip = QStringLiteral("so với cùng kỳ: 06/12–07/12");
        QTRY_VERIFY_WITH_TIMEOUT(shownText(m_window->contentItem(), tip), 5000);
        QTest::mouseMove(m_window, QPoint(2, 2));
        QTRY_VERIFY(!shownText(m_window->contentItem(), tip));
    }

    void menuWritesTheRangeAndFetchesOnce()
    {
        m_console.lines.clear();
        const qsizetype before = recordedSalesRequests().size();
        auto *button = item(QStringLiteral("quickRangeButton"));
        QVERIFY(button);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(button));
        auto *menu = item<QObject>(QStringLiteral("quickRangeMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());

        const QStringList keys{"today", "last7Days", "thisWeek", "thisMonth", "last30Days", "thisYear"};
        const QStringList labels{"Hôm nay", "7 ngày qua", "Tuần này", "Tháng này", "30 ngày qua", "Năm nay"};
        QList<double> tops;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            auto *entry = item(QStringLiteral("quickRange-") + keys[i]);
            QVERIFY2(entry, qPrintable(keys[i]));
            QCOMPARE(entry->property("text").toString(), labels[i]);
            tops.append(entry->mapToScene({0, 0}).y());
        }
        QVERIFY(std::is_sorted(tops.cbegin(), tops.cend()));
        // Opening the menu stores and fetches nothing.
        QCOMPARE(fetches(), QStringList());
        QTest::qWait(300);
        saveScreenshot(m_window, QStringLiteral("dashboard-quick-ranges.png"));

        QTest::mouseClick(m_window, Qt::LeftButton, {}, centreOf(item(QStringLiteral("quickRange-thisMonth"))));
        QCOMPARE(textOf(m_window, QStringLiteral("startDateText")), QStringLiteral("2026/12/01"));
        QCOMPARE(textOf(m_window, QStringLiteral("endDateText")), QStringLiteral("2026/12/14"));
        QCOMPARE(fetches(), QStringList{QStringLiteral("2026-12-14")});
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The range's request and the one for the 14 days before it.
        QTRY_COMPARE_WITH_TIMEOUT(recordedSalesRequests().size(), before + 2, 10000);
        QList<QByteArray> bodies;
        for (const RecordedRequest &request : recordedSalesRequests().mid(before))
            bodies.append(request.body);
        std::sort(bodies.begin(), bodies.end());
        QCOMPARE(bodies,
                 (QList<QByteArray>{
                     "ProductName=Lark&StartDate=2026%2F11%2F17&EndDate=2026-11-30+23%3A59%3A59.999",
                     "ProductName=Lark&StartDate=2026%2F12%2F01&EndDate=2026-12-14+23%3A59%3A59.999",
                 }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_program->history->listData().isEmpty(), 10000);
        QCOMPARE(m_program->history->saleDataList().size(), 14);
        QTRY_VERIFY_WITH_TIMEOUT(textOf(m_window, QStringLiteral("previousPeriodText")).contains(u'%'), 10000);
        QCOMPARE(fetches().size(), 1);
    }

    void keyboardOpensTheMenuAndChooses()
    {
        m_console.lines.clear();
        // Away from where the menu opens, whose entries follow the mouse.
        QTest::mouseMove(m_window, QPoint(5, m_window->height() - 5));
        auto *button = item(QStringLiteral("quickRangeButton"));
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Space);
        auto *menu = item<QObject>(QStringLiteral("quickRangeMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // Down to the first entry, then to the second: "7 ngày qua".
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Down);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(m_program->history->startDateText(), QStringLiteral("2026/12/08"));
        QCOMPARE(m_program->history->endDateText(), QStringLiteral("2026/12/14"));
        QCOMPARE(fetches(), QStringList{QStringLiteral("2026-12-14")});
        // The focus is back on the button.
        QTRY_VERIFY(button->hasActiveFocus());
    }
};

QTEST_MAIN(TestQuickRanges)
#include "tst_quickranges.moc"
