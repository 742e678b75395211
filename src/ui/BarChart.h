#pragma once

#include "models/SaleData.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace larkboard {

/// The value axis: a "nice" range from a round minimum to a round maximum in round steps.
struct ValueScale
{
    double minimum = 0;
    double maximum = 1;
    double step = 1;

    /// The smallest range of 1, 2 or 5 times a power of ten per step (at least 1, since the
    /// values are counts) that holds lowest..highest and zero in about targetTicks steps.
    [[nodiscard]] static ValueScale nice(double lowest, double highest, int targetTicks);
};

/// Where everything of the chart goes for one size, font and data: the legend entries above the
/// plot, the value axis and its grid, the category labels (thinned so none overlap) and the bars.
class BarChartLayout
{
public:
    struct LegendEntry
    {
        QString name;
        int series = 0;
        QRectF rect;
        QRectF mark;
        QPointF textOrigin;
        bool hidden = false;
    };
    struct Tick
    {
        double value = 0;
        double y = 0;
        QString text;
    };
    struct Label
    {
        qsizetype category = 0;
        QRectF rect;
        QString text;
    };

    /// seriesNames in data order; labels one per category; hidden flags one per series.
    [[nodiscard]] static BarChartLayout compute(QSizeF size, const QFont &font, const QStringList &seriesNames,
                                                const std::vector<bool> &hidden, const QStringList &labels,
                                                double lowest, double highest);

    [[nodiscard]] QRectF plot() const { return m_plot; }
    [[nodiscard]] const std::vector<LegendEntry> &legend() const { return m_legend; }
    [[nodiscard]] const std::vector<Tick> &ticks() const { return m_ticks; }
    [[nodiscard]] const std::vector<Label> &labels() const { return m_labels; }
    [[nodiscard]] ValueScale scale() const { return m_scale; }
    [[nodiscard]] qsizetype categoryCount() const { return m_categoryCount; }

    /// The y of a value on the plot.
    [[nodiscard]] double yFor(double value) const;
    /// The bar of the visible series at slot (0 .. visibleCount-1) in a category, at a value.
    [[nodiscard]] QRectF barRect(int slot, int visibleCount, qsizetype category, double value) const;
    /// The category whose band is nearest to x, or -1 without categories.
    [[nodiscard]] qsizetype categoryNearest(double x) const;

private:
    QRectF m_plot;
    std::vector<LegendEntry> m_legend;
    std::vector<Tick> m_ticks;
    std::vector<Label> m_labels;
    ValueScale m_scale;
    qsizetype m_categoryCount = 0;
};

/// A grouped bar chart of ChartSeries for Qt Quick: the series stand side by side in each
/// category, in data order, under a legend; data changes animate, a click selects the nearest
/// category (as Left, Right, Home and End do while it has the focus) and a legend click hides or
/// shows a series. For the hardware renderer, text and grid are painted into an image once per
/// layout and the bars are geometry (an animation frame rewrites vertices only); for the software
/// renderer, a render node paints both on the renderer's painter, with no image.
class BarChart : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    /// The series to draw: a list of ChartSeries, such as DateTimeController.listData.
    Q_PROPERTY(QVariantList series READ series WRITE setSeries NOTIFY seriesChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    /// The selected category, -1 for none; cleared when the data is replaced.
    Q_PROPERTY(int selectedCategory READ selectedCategory NOTIFY selectedCategoryChanged)
    /// Names of the series hidden by a legend click; kept across data changes.
    Q_PROPERTY(QStringList hiddenSeries READ hiddenSeries NOTIFY hiddenSeriesChanged)
    /// The full name of each category ("14/12/2026"), for the selected bar's figure and the
    /// tool tip; a category without one is named by its axis label.
    Q_PROPERTY(QStringList categoryTitles READ categoryTitles WRITE setCategoryTitles NOTIFY categoryTitlesChanged)
    /// The selected category's name and figures, "14/12/2026: 1234"; empty without a selection.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    /// Where the selected category's bars stand once animated (their union); empty without one.
    Q_PROPERTY(QRectF selectedBar READ selectedBar NOTIFY selectedBarChanged)
    /// The category under the mouse pointer inside the plot, -1 for none.
    Q_PROPERTY(int hoveredCategory READ hoveredCategory NOTIFY hoveredCategoryChanged)
    /// Whether the chart has the focus from the keyboard (Tab, or a key used after a click), as
    /// controls tell it: the focus ring shows then only.
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)

public:
    static constexpr int kAnimationMs = 100;

    explicit BarChart(QQuickItem *parent = nullptr);
    ~BarChart() override;

    [[nodiscard]] QVariantList series() const { return m_seriesValue; }
    void setSeries(const QVariantList &series);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] int selectedCategory() const { return m_selectedCategory; }
    [[nodiscard]] QStringList hiddenSeries() const;
    [[nodiscard]] QStringList categoryTitles() const { return m_titles; }
    void setCategoryTitles(const QStringList &titles);
    [[nodiscard]] QString selectedText() const { return categoryText(m_selectedCategory); }
    [[nodiscard]] QRectF selectedBar() const { return categoryBar(m_selectedCategory); }
    [[nodiscard]] int hoveredCategory() const { return m_hoveredCategory; }
    [[nodiscard]] bool visualFocus() const { return m_visualFocus; }

    /// A category's name and its exact figures: "title: 1234" for one shown series, "title: Lark
    /// 12, LarkS 34" for several; empty for no category.
    Q_INVOKABLE [[nodiscard]] QString categoryText(int category) const;
    /// The union of a category's shown bars once animated.
    Q_INVOKABLE [[nodiscard]] QRectF categoryBar(int category) const;

    /// Where a bar stands once its animation has ended; empty for a hidden series.
    Q_INVOKABLE [[nodiscard]] QRectF barRect(int series, int category) const;
    /// The clickable legend entry of a series.
    Q_INVOKABLE [[nodiscard]] QRectF legendEntryRect(int series) const;
    Q_INVOKABLE [[nodiscard]] QRectF plotRect() const;

    /// The default series colours, in order of the series.
    [[nodiscard]] static const QList<QColor> &palette();
    /// How the bars of the selected category are drawn.
    [[nodiscard]] static QColor highlightOf(const QColor &color);

signals:
    void seriesChanged();
    void fontChanged();
    void selectedCategoryChanged();
    void hiddenSeriesChanged();
    void categoryTitlesChanged();
    void selectedTextChanged();
    void selectedBarChanged();
    void hoveredCategoryChanged();
    void visualFocusChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    class ChartNode;
    class SoftwareChartNode;
    struct SeriesValues
    {
        QString name;
        std::vector<double> values;
    };

    [[nodiscard]] const BarChartLayout &layout() const;
    [[nodiscard]] std::vector<bool> hiddenFlags() const;
    [[nodiscard]] double animationProgress() const;
    void invalidateLayout();
    void paintDecor();
    [[nodiscard]] qsizetype visibleBarCount() const;
    template<typename Visit>
    void forEachBar(double progress, double ratio, Visit &&visit) const;
    void updateGeometryBars(ChartNode *node, double progress) const;
    void updateDecorImage(ChartNode *node) const;
    void updateSoftwareChart(ChartNode *node, double progress, bool decorChanged) const;
    void setSelectedCategory(int category);
    void setHoveredCategory(int category);
    void setVisualFocus(bool shown);

    QVariantList m_seriesValue;
    std::vector<SeriesValues> m_series;
    QStringList m_labels;
    // What each bar showed when the data changed; the bars move from there to m_series.
    std::vector<std::vector<double>> m_from;
    QSet<QString> m_hidden;
    QFont m_font;
    int m_selectedCategory = -1;
    int m_hoveredCategory = -1;
    bool m_visualFocus = false;
    QStringList m_titles;

    mutable BarChartLayout m_layout;
    mutable bool m_layoutDirty = true;
    QImage m_decor;
    bool m_decorChanged = false;
    // The animation starts with the first frame that shows the new data, so that frame shows
    // where the bars come from whatever the time between the change and the frame.
    QElapsedTimer m_animationClock;
    bool m_animationPending = false;
};

} // namespace larkboard
