/*
 * Turns the history's daily sales into the groups, titles, notes and series that the chart
 * displays, and exports that view as CSV or PNG. A change of the history's list or of the grouping
 * leads to regroup, which rebuilds the shared group list and everything derived from it, then
 * announces the result with one signal. The CSV is made from those stored groups, while the
 * picture comes from a grab that completes later. Both exports end in finishExport, which writes
 * the bytes, shows a notice when that service exists and emits the outcome.
 */
#include "SalesChart.h"

#include "ChartExport.h"
#include "DateTimeController.h"
#include "MenuController.h"
#include "models/DayText.h"
#include "runtime/AppContext.h"
#include "runtime/ControllerRegistry.h"
#include "runtime/Notices.h"

#include <QBuffer>
#include <QDir>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QStandardPaths>

#include <algorithm>

namespace larkboard {
namespace {

constexpr int kNoticeMs = 4000;

// Names the days a partial group covers: with coverage from 3 to 7 December 2026, the text after
// the mark ends in "03/12/2026 – 07/12/2026".
QString coverageNote(const SalesGroup &group)
{
    const QString format = QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("%1 chỉ tính %2 – %3")
        .arg(QChar(kPartialMark), group.firstCovered.toString(format), group.lastCovered.toString(format));
}

} // namespace

SalesChart::SalesChart(DateTimeController &history, AppContext &context)
    : QObject(&history)
    , m_history(history)
    , m_context(context)
{
    // listData changes last when an answer is taken in, and whenever the lists are emptied.
    connect(&history, &DateTimeController::listDataChanged, this, &SalesChart::regroup);
    // Picks up whatever the history already holds, so its lists must be readable by the time the
    // chart is constructed.
    regroup();
}

SalesChart::~SalesChart() = default;

void SalesChart::setGrouping(Grouping grouping)
{
    if (m_grouping == grouping)
        return;
    m_grouping = grouping;
    // Handlers of this signal see the new grouping but still the former series, titles and notes;
    // those follow with seriesChanged.
    emit groupingChanged();
    regroup();
}

SalesGrouping SalesChart::modelGrouping() const
{
    switch (m_grouping) {
    case Week:
        return SalesGrouping::Week;
    case Month:
        return SalesGrouping::Month;
    case Day:
        break;
    }
    // Day arrives here through its break, as would a value outside the enum.
    return SalesGrouping::Day;
}

void SalesChart::regroup()
{
    const QVariantList listData = m_history.listData();
    const SalesGrouping grouping = modelGrouping();
    // Nothing to show while the chart itself has nothing: cleared, failed or cut short.
    m_groups = listData.isEmpty() ? QList<SalesGroup>() : groupSales(m_history.dailySales(), grouping);
    m_titles.clear();
    m_notes.clear();
    const QList<SaleDataModel> &records = m_history.saleDataList();
    // Two "Tuần 1" bars would be two different weeks under one name.
    const bool weekYear = grouping == SalesGrouping::Week && spansYears(m_groups);
    for (qsizetype index = 0; index < m_groups.size(); ++index) {
        const SalesGroup &group = m_groups[index];
        // A day the service's text did not date keeps its bar's own label.
        m_titles.append(group.first.isValid() || index >= records.size() ? groupTitle(group, grouping, weekYear)
                                                                         : records[index].date);
        // Partial coverage takes precedence over a missing date; a complete, dated group gets an
        // empty note so that notes stay aligned with titles by index.
        m_notes.append(group.partial                ? coverageNote(group)
                           : !group.first.isValid() ? QStringLiteral("không rõ ngày")
                                                    : QString());
    }
    if (grouping == SalesGrouping::Day || listData.isEmpty()) {
        // By day the chart draws exactly the controller's series.
        m_series = listData;
    } else {
        QList<SaleDataModel> sums;
        sums.reserve(m_groups.size());
        for (qsizetype index = 0; index < m_groups.size(); ++index)
            sums.append(SaleDataModel{m_titles[index], QString::number(m_groups[index].total)});
        // The summed series keeps the id of the history's first series; listData is known to be
        // non-empty in this branch.
        const QString name = listData.constFirst().value<ChartSeries>().id();
        m_series = {QVariant::fromValue(ChartSeries::overSales(name, sums))};
    }
    emit seriesChanged();
}

QByteArray SalesChart::csv() const
{
    return salesCsv(m_groups, modelGrouping());
}

QUrl SalesChart::proposedExportFile(const QString &extension) const
{
    QString product;
    if (!m_history.listData().isEmpty())
        product = m_history.listData().constFirst().value<ChartSeries>().id();
    // Without a loaded series to name the product, the panel's current menu stands in.
    if (product.isEmpty()) {
        try {
            product = m_context.registry().lookup<ControlPanelController>().currentMenu();
        } catch (const RegistryError &) {
            // No panel yet: the name goes without a product.
        }
    }
    // A date text that cannot be read becomes an invalid QDate, which is passed on to
    // exportFileName.
    const QDate first = readDayText(m_history.startDateText()).value_or(QDate());
    const QDate last = readDayText(m_history.endDateText()).value_or(QDate());
    return QUrl::fromLocalFile(
        QDir(exportFolder().toLocalFile()).filePath(exportFileName(product, first, last, extension)));
}

QUrl SalesChart::exportFolder()
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

bool SalesChart::exportCsv(const QUrl &file)
{
    return finishExport(file.toLocalFile(), csv());
}

void SalesChart::exportImage(QQuickItem *item, const QUrl &file)
{
    const QString path = file.toLocalFile();
    // The grab size is in pixels: a 400 by 300 item at ratio 1.5 is requested as 600 by 450.
    // Without an item or window the ratio is 1.
    const double ratio = item && item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
    const QSharedPointer<QQuickItemGrabResult> grab
        = item ? item->grabToImage((item->size() * ratio).toSize()) : QSharedPointer<QQuickItemGrabResult>();
    if (!grab) {
        finishExport(path, {});
        return;
    }
    // Holds the result until ready fires; otherwise the last reference could go when this method
    // returns. The lambda captures only the raw pointer, since a shared one stored in the result's
    // own connection would keep it alive in a cycle.
    m_grabs.append(grab);
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, path, ratio, raw = grab.data()] {
        QImage image = raw->image();
        // The result emits this very signal: it is let go once the emission is over.
        const auto held
            = std::find_if(m_grabs.begin(), m_grabs.end(), [raw](const auto &one) { return one.data() == raw; });
        if (held != m_grabs.end()) {
            // The empty queued call owns a copy of the pointer, so the erase below cannot destroy
            // the sender during its emission.
            QMetaObject::invokeMethod(
                this, [keep = *held] {}, Qt::QueuedConnection);
            m_grabs.erase(held);
        }
        image.setDevicePixelRatio(ratio);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed encoding may leave partial data; clearing it makes finishExport report failure
        // and not write it.
        if (image.isNull() || !image.save(&buffer, "PNG"))
            bytes.clear();
        finishExport(path, bytes);
    });
}

bool SalesChart::finishExport(const QString &path, const QByteArray &bytes)
{
    // The path is checked first, so a URL that is not a local file is reported as such even when
    // there are no bytes either.
    std::optional<QString> error;
    if (path.isEmpty())
        error = QStringLiteral("không phải tệp trên máy");
    else if (bytes.isEmpty())
        error = QStringLiteral("không chụp được biểu đồ");
    else
        error = writeExportFile(path, bytes);
    Notices *notices = m_context.services().notices;
    if (error) {
        if (notices)
            notices->show(QStringLiteral("Không lưu được tệp"), path + QStringLiteral(": ") + *error, kNoticeMs);
        emit exportFailed(path, *error);
        return false;
    }
    if (notices)
        notices->show(QStringLiteral("Đã lưu tệp"), path, kNoticeMs);
    emit exported(path);
    return true;
}

} // namespace larkboard
