#pragma once

#include "models/SaleData.h"
#include "models/SalesGrouping.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQuickItemGrabResult;

namespace larkboard {

class AppContext;
class DateTimeController;

/// What the dashboard's chart shows of the loaded sales history: the days as they came, or their
/// sums by target week or by month (regrouped from the loaded days, never fetched again), with
/// each category's full title and note; and the export of what it shows, as CSV or as a picture.
class SalesChart : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chart of DateTimeController.chart")
    Q_PROPERTY(Grouping grouping READ grouping WRITE setGrouping NOTIFY groupingChanged)
    /// The series to draw: DateTimeController.listData itself by day, one summed series else.
    Q_PROPERTY(QVariantList series READ series NOTIFY seriesChanged)
    /// Per category: "14/12/2026", "Tuần 50", "12/2026*".
    Q_PROPERTY(QStringList titles READ titles NOTIFY seriesChanged)
    /// Per category: what a partial period's mark means, else empty.
    Q_PROPERTY(QStringList notes READ notes NOTIFY seriesChanged)

public:
    enum Grouping { Day, Week, Month };
    Q_ENUM(Grouping)

    SalesChart(DateTimeController &history, AppContext &context);
    ~SalesChart() override;

    [[nodiscard]] Grouping grouping() const { return m_grouping; }
    void setGrouping(Grouping grouping);
    [[nodiscard]] QVariantList series() const { return m_series; }
    [[nodiscard]] QStringList titles() const { return m_titles; }
    [[nodiscard]] QStringList notes() const { return m_notes; }

    /// The shown categories as CSV bytes (ChartExport's salesCsv).
    [[nodiscard]] QByteArray csv() const;
    /// Where an export is proposed: the file named after the product and range
    /// (exportFileName) in the user's documents folder.
    Q_INVOKABLE [[nodiscard]] QUrl proposedExportFile(const QString &extension) const;
    /// The folder proposedExportFile lies in.
    Q_INVOKABLE [[nodiscard]] static QUrl exportFolder();
    /// Writes the CSV to a local file; a failure leaves no file and says why in a notice.
    Q_INVOKABLE bool exportCsv(const QUrl &file);
    /// Writes a PNG of the item as it is shown, at the window's device pixel ratio; the picture
    /// is taken asynchronously, and exported or exportFailed says how it ended.
    Q_INVOKABLE void exportImage(QQuickItem *item, const QUrl &file);

signals:
    void groupingChanged();
    void seriesChanged();
    void exported(const QString &path);
    void exportFailed(const QString &path, const QString &error);

private:
    void regroup();
    [[nodiscard]] SalesGrouping modelGrouping() const;
    bool finishExport(const QString &path, const QByteArray &bytes);

    DateTimeController &m_history;
    AppContext &m_context;
    Grouping m_grouping = Day;
    QList<SalesGroup> m_groups;
    QVariantList m_series;
    QStringList m_titles;
    QStringList m_notes;
    QList<QSharedPointer<QQuickItemGrabResult>> m_grabs;
};

} // namespace larkboard
