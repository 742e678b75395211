#include "BarChart.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace larkboard {
namespace {

constexpr double kMargin = 4;
constexpr double kGroupShare = 0.75; // of a category's band; the rest separates the groups
constexpr double kTickSpacingInLines = 3; // room between value ticks, in text lines
constexpr int kMaxTicks = 10;
const QColor kTextColor(0x61, 0x61, 0x61);
const QColor kHiddenColor(0xBD, 0xBD, 0xBD);
const QColor kGridColor(0xE0, 0xE0, 0xE0);
const QColor kBaselineColor(0x9E, 0x9E, 0x9E);

QString tickText(double value, double step)
{
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QLocale().toString(value, 'f', decimals);
}

void paintChartDecor(QPainter &painter, const BarChartLayout &chart, const QFont &font)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    const QRectF plot = chart.plot();
    for (const BarChartLayout::Tick &tick : chart.ticks()) {
        painter.setPen(QPen(tick.value == 0 ? kBaselineColor : kGridColor, 1));
        painter.drawLine(QPointF(plot.left(), tick.y), QPointF(plot.right(), tick.y));
        painter.setPen(kTextColor);
        const QRectF textBox(0, tick.y - plot.height(), plot.left() - font.pointSizeF() / 2, plot.height() * 2);
        painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter, tick.text);
    }
    painter.setPen(kTextColor);
    for (const BarChartLayout::Label &label : chart.labels())
        painter.drawText(label.rect, Qt::AlignCenter, label.text);
    const QList<QColor> &colours = BarChart::palette();
    for (const BarChartLayout::LegendEntry &entry : chart.legend()) {
        if (entry.hidden) {
            painter.setPen(QPen(kHiddenColor, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(entry.mark.adjusted(0.75, 0.75, -0.75, -0.75));
        } else {
            painter.fillRect(entry.mark, colours[entry.series % colours.size()]);
        }
        painter.setPen(entry.hidden ? kHiddenColor : kTextColor);
        painter.drawText(entry.textOrigin, entry.name);
    }
}

} // namespace

// The chart's scene: for the hardware renderer, the painted text and grid under the bars'
// geometry; for the software one, a single render node that paints both. An (identity) transform
// node rather than a plain node: the software renderer places a child added later from the state
// it recorded for the parent, and it records none for a plain node, so a child added after the
// first frame would be drawn at the window's origin instead of the chart's.
class BarChart::ChartNode : public QSGTransformNode
{
public:
    bool software = false;
    QSGImageNode *decor = nullptr;
    std::unique_ptr<QSGTexture> decorTexture;
    QSGGeometryNode *bars = nullptr;
    SoftwareChartNode *softwareChart = nullptr;
};

// The software renderer draws no custom geometry, but it hands a render node its own painter:
// text, grid, legend and bars are painted straight onto the window's frame there, with no image
// in between. Images cost the chart's size in memory two or three times over whenever they were
// redrawn (the one being painted, the one the renderer still showed, and the copy a shared image
// makes before it is filled), at every animation frame for the bars.
class BarChart::SoftwareChartNode : public QSGRenderNode
{
public:
    struct Bar
    {
        QRectF rect; // in the chart's coordinates, edges on device pixels
        QColor fill;
    };

    explicit SoftwareChartNode(QQuickWindow *window)
        : m_window(window)
    {
    }

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        // The clip is in the window's coordinates, so it goes before the transform.
        if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        paintChartDecor(*painter, layout, font);
        // Bar edges already lie on device pixels; smoothing would only blur them.
        painter->setRenderHint(QPainter::Antialiasing, false);
        for (const Bar &bar : bars)
            painter->fillRect(bar.rect, bar.fill);
    }

    [[nodiscard]] StateFlags changedStates() const override { return {}; }
    [[nodiscard]] RenderingFlags flags() const override { return BoundedRectRendering; }
    [[nodiscard]] QRectF rect() const override { return bounds; }

    BarChartLayout layout;
    QFont font;
    std::vector<Bar> bars;
    QRectF bounds;

private:
    QQuickWindow *m_window;
};

namespace {

void setVertex(QSGGeometry::ColoredPoint2D &vertex, double x, double y, const QColor &color)
{
    vertex.set(float(x), float(y), uchar(color.red()), uchar(color.green()), uchar(color.blue()), 255);
}

} // namespace

ValueScale ValueScale::nice(double lowest, double highest, int targetTicks)
{
    double low = std::min(0.0, lowest);
    double high = std::max(0.0, highest);
    if (high - low <= 0)
        high = low + 1;
    const double rough = (high - low) / std::max(1, targetTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude * 10;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (magnitude * factor >= rough) {
            step = magnitude * factor;
            break;
        }
    }
    step = std::max(step, 1.0);
    return ValueScale{std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

BarChartLayout BarChartLayout::compute(QSizeF size, const QFont &font, const QStringList &seriesNames,
                                       const std::vector<bool> &hidden, const QStringList &labels, double lowest,
                                       double highest)
{
    BarChartLayout layout;
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    const double gap = line / 2;

    // Legend above the plot, from its start, wrapping when the entries do not fit on one line.
    double x = kMargin;
    double y = kMargin;
    const double markSize = std::round(line * 0.7);
    for (int index = 0; index < seriesNames.size(); ++index) {
        const QString &name = seriesNames[index];
        const double width = markSize + gap / 2 + metrics.horizontalAdvance(name);
        if (x > kMargin && x + width > size.width() - kMargin) {
            x = kMargin;
            y += line;
        }
        LegendEntry entry;
        entry.name = name;
        entry.series = index;
        entry.rect = QRectF(x, y, width, line);
        entry.mark = QRectF(x, y + (line - markSize) / 2, markSize, markSize);
        entry.textOrigin = QPointF(x + markSize + gap / 2, y + metrics.ascent());
        entry.hidden = index < int(hidden.size()) && hidden[size_t(index)];
        layout.m_legend.push_back(entry);
        x += width + line;
    }
    // An empty legend keeps its line, so the plot does not jump when data arrives; the top tick's
    // text, centred on the plot's top, needs half a line more.
    const double plotTop = y + line + gap + line / 2;
    const double plotBottom = size.height() - kMargin - line - gap / 2;
    const double plotHeight = std::max(0.0, plotBottom - plotTop);

    const int targetTicks = std::clamp(int(plotHeight / (line * kTickSpacingInLines)), 1, kMaxTicks);
    layout.m_scale = ValueScale::nice(lowest, highest, targetTicks);
    double axisWidth = 0;
    const ValueScale &scale = layout.m_scale;
    for (double value = scale.minimum; value <= scale.maximum + scale.step / 2; value += scale.step) {
        Tick tick;
        tick.value = value;
        tick.text = tickText(value, scale.step);
        axisWidth = std::max(axisWidth, metrics.horizontalAdvance(tick.text));
        layout.m_ticks.push_back(tick);
    }
    const double plotLeft = kMargin + axisWidth + gap;
    layout.m_plot = QRectF(plotLeft, plotTop, std::max(0.0, size.width() - kMargin - plotLeft), plotHeight);
    for (Tick &tick : layout.m_ticks)
        tick.y = layout.yFor(tick.value);

    // Category labels: every step-th one, the step chosen so the widest label fits its share.
    layout.m_categoryCount = labels.size();
    if (!labels.isEmpty() && layout.m_plot.width() > 0) {
        // Day labels repeat (at most 31 distinct ones), so each text is measured once.
        QHash<QString, double> widths;
        const auto widthOf = [&](const QString &label) {
            auto found = widths.constFind(label);
            if (found == widths.cend())
                found = widths.insert(label, metrics.horizontalAdvance(label));
            return *found;
        };
        double widest = 0;
        for (const QString &label : labels)
            widest = std::max(widest, widthOf(label));
        const double band = layout.m_plot.width() / double(labels.size());
        const auto step = qsizetype(std::max(1.0, std::ceil((widest + gap) / band)));
        for (qsizetype category = 0; category < labels.size(); category += step) {
            const double width = widthOf(labels[category]);
            const double centre = layout.m_plot.left() + (double(category) + 0.5) * band;
            const double left = std::clamp(centre - width / 2, 0.0, std::max(0.0, size.width() - width));
            layout.m_labels.push_back(
                Label{category, QRectF(left, layout.m_plot.bottom() + gap / 2, width, line), labels[category]});
        }
    }
    return layout;
}

double BarChartLayout::yFor(double value) const
{
    const double range = m_scale.maximum - m_scale.minimum;
    return m_plot.bottom() - (value - m_scale.minimum) / range * m_plot.height();
}

QRectF BarChartLayout::barRect(int slot, int visibleCount, qsizetype category, double value) const
{
    if (m_categoryCount == 0 || visibleCount <= 0)
        return {};
    const double band = m_plot.width() / double(m_categoryCount);
    const double group = band * kGroupShare;
    const double barWidth = group / visibleCount;
    const double left = m_plot.left() + double(category) * band + (band - group) / 2 + slot * barWidth;
    const double base = yFor(0);
    const double top = yFor(value);
    return QRectF(QPointF(left, std::min(base, top)), QPointF(left + barWidth, std::max(base, top)));
}

qsizetype BarChartLayout::categoryNearest(double x) const
{
    if (m_categoryCount == 0 || m_plot.width() <= 0)
        return -1;
    const double band = m_plot.width() / double(m_categoryCount);
    return std::clamp(qsizetype(std::floor((x - m_plot.left()) / band)), qsizetype(0), m_categoryCount - 1);
}

BarChart::BarChart(QQuickItem *parent)
    : QQuickItem(parent)
    , m_font(QGuiApplication::font())
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
}

BarChart::~BarChart() = default;

const QList<QColor> &BarChart::palette()
{
    static const QList<QColor> colours{QColor(0x21, 0x96, 0xF3), QColor(0xF4, 0x43, 0x36), QColor(0x4C, 0xAF, 0x50),
                                       QColor(0xFF, 0x98, 0x00), QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0xBC, 0xD4),
                                       QColor(0x79, 0x55, 0x48), QColor(0xE9, 0x1E, 0x63)};
    return colours;
}

QColor BarChart::highlightOf(const QColor &color)
{
    return QColor::fromRgb(color.darker(170).rgb());
}

void BarChart::setSeries(const QVariantList &series)
{
    // Where the bars stand now (mid-animation too) is where they move from.
    const double progress = animationProgress();
    std::vector<std::vector<double>> from(size_t(series.size()));
    for (size_t s = 0; s < from.size() && s < m_series.size(); ++s) {
        const std::vector<double> &target = m_series[s].values;
        const std::vector<double> *start = s < m_from.size() ? &m_from[s] : nullptr;
        from[s].resize(target.size());
        for (size_t c = 0; c < target.size(); ++c) {
            const double origin = start && c < start->size() ? (*start)[c] : 0;
            from[s][c] = origin + (target[c] - origin) * progress;
        }
    }

    m_seriesValue = series;
    m_series.clear();
    m_labels.clear();
    for (const QVariant &value : series) {
        const auto chartSeries = value.value<ChartSeries>();
        SeriesValues values{chartSeries.id(), {}};
        values.values.reserve(size_t(chartSeries.count()));
        for (qsizetype index = 0; index < chartSeries.count(); ++index) {
            values.values.push_back(double(chartSeries.measureAt(index)));
            if (index >= m_labels.size())
                m_labels.append(chartSeries.domainAt(index));
        }
        m_series.push_back(std::move(values));
    }
    for (size_t s = 0; s < m_series.size(); ++s)
        from[s].resize(m_series[s].values.size(), 0.0);
    m_from = std::move(from);
    m_animationPending = true;

    setSelectedCategory(-1);
    setHoveredCategory(-1);
    invalidateLayout();
    emit seriesChanged();
}

void BarChart::setCategoryTitles(const QStringList &titles)
{
    if (m_titles == titles)
        return;
    m_titles = titles;
    emit categoryTitlesChanged();
    emit selectedTextChanged();
}

QString BarChart::categoryText(int category) const
{
    if (category < 0 || category >= m_labels.size())
        return {};
    const QString title
        = category < m_titles.size() && !m_titles[category].isEmpty() ? m_titles[category] : m_labels[category];
    // The exact figures from the series, not the drawn doubles, which lose digits past 2^53.
    QStringList figures;
    for (const QVariant &value : m_seriesValue) {
        const auto series = value.value<ChartSeries>();
        if (m_hidden.contains(series.id()) || category >= series.count())
            continue;
        figures.append(QString::number(series.measureAt(category)));
        if (m_seriesValue.size() > 1)
            figures.last().prepend(series.id() + u' ');
    }
    return figures.isEmpty() ? title : title + QStringLiteral(": ") + figures.join(QStringLiteral(", "));
}

QRectF BarChart::categoryBar(int category) const
{
    QRectF united;
    for (size_t s = 0; category >= 0 && s < m_series.size(); ++s)
        united = united.united(barRect(int(s), category));
    return united;
}

void BarChart::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    invalidateLayout();
    emit fontChanged();
}

QStringList BarChart::hiddenSeries() const
{
    QStringList names = m_hidden.values();
    names.sort();
    return names;
}

std::vector<bool> BarChart::hiddenFlags() const
{
    std::vector<bool> flags;
    for (const SeriesValues &series : m_series)
        flags.push_back(m_hidden.contains(series.name));
    return flags;
}

const BarChartLayout &BarChart::layout() const
{
    if (m_layoutDirty) {
        QStringList names;
        double lowest = 0;
        double highest = 0;
        const std::vector<bool> hidden = hiddenFlags();
        for (size_t s = 0; s < m_series.size(); ++s) {
            names.append(m_series[s].name);
            if (hidden[s])
                continue;
            for (const double value : m_series[s].values) {
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
        }
        m_layout = BarChartLayout::compute(size(), m_font, names, hidden, m_labels, lowest, highest);
        m_layoutDirty = false;
    }
    return m_layout;
}

void BarChart::invalidateLayout()
{
    m_layoutDirty = true;
    polish();
    update();
    if (m_selectedCategory >= 0)
        emit selectedBarChanged();
}

QRectF BarChart::barRect(int series, int category) const
{
    if (series < 0 || size_t(series) >= m_series.size() || category < 0
        || size_t(category) >= m_series[size_t(series)].values.size()
        || m_hidden.contains(m_series[size_t(series)].name))
        return {};
    int slot = 0;
    int visible = 0;
    for (size_t s = 0; s < m_series.size(); ++s) {
        if (m_hidden.contains(m_series[s].name))
            continue;
        if (int(s) < series)
            ++slot;
        ++visible;
    }
    return layout().barRect(slot, visible, category, m_series[size_t(series)].values[size_t(category)]);
}

QRectF BarChart::legendEntryRect(int series) const
{
    const auto &legend = layout().legend();
    return series >= 0 && size_t(series) < legend.size() ? legend[size_t(series)].rect : QRectF();
}

QRectF BarChart::plotRect() const
{
    return layout().plot();
}

double BarChart::animationProgress() const
{
    if (m_animationPending)
        return 0;
    if (!m_animationClock.isValid())
        return 1;
    const double linear = std::min(1.0, double(m_animationClock.elapsed()) / kAnimationMs);
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
}

void BarChart::setSelectedCategory(int category)
{
    if (m_selectedCategory == category)
        return;
    m_selectedCategory = category;
    update();
    emit selectedCategoryChanged();
    emit selectedTextChanged();
    emit selectedBarChanged();
}

void BarChart::setHoveredCategory(int category)
{
    if (m_hoveredCategory == category)
        return;
    m_hoveredCategory = category;
    emit hoveredCategoryChanged();
}

void BarChart::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        invalidateLayout();
}

void BarChart::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The text layer is painted at the screen's pixel density.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        invalidateLayout();
}

void BarChart::updatePolish()
{
    paintDecor();
}

// Text, grid and legend change only with the layout. The hardware renderer gets them painted
// once into an image; the software renderer's render node paints them on its own painter.
void BarChart::paintDecor()
{
    // The software renderer needs no image: its node copies the layout when it syncs.
    const bool software = window() && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    m_decorChanged = true;
    if (software || pixels.isEmpty()) {
        m_decor = QImage();
        return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintChartDecor(painter, layout(), m_font);
    painter.end();
    m_decor = std::move(image);
}

// Where every visible bar stands at this point of the animation, in device pixels: snapped to
// whole pixels and at least one wide, so thousands of bars on a few hundred pixels still show
// rather than falling between pixel centres. Both renderers draw exactly these rectangles.
template<typename Visit>
void BarChart::forEachBar(double progress, double ratio, Visit &&visit) const
{
    const BarChartLayout &chart = layout();
    const std::vector<bool> hidden = hiddenFlags();
    const int visible = int(std::count(hidden.begin(), hidden.end(), false));
    int slot = 0;
    for (size_t s = 0; s < m_series.size(); ++s) {
        if (hidden[s])
            continue;
        const QColor colour = palette()[int(s) % palette().size()];
        const QColor highlight = highlightOf(colour);
        const std::vector<double> &target = m_series[s].values;
        for (size_t c = 0; c < target.size(); ++c) {
            const double value = m_from[s][c] + (target[c] - m_from[s][c]) * progress;
            const QRectF bar = chart.barRect(slot, visible, qsizetype(c), value);
            const double left = std::floor(bar.left() * ratio);
            const double right = std::max(left + 1, std::round(bar.right() * ratio));
            const double top = std::round(bar.top() * ratio);
            const double bottom = std::round(bar.bottom() * ratio);
            visit(left, top, right, bottom, int(c) == m_selectedCategory ? highlight : colour);
        }
        ++slot;
    }
}

qsizetype BarChart::visibleBarCount() const
{
    const std::vector<bool> hidden = hiddenFlags();
    qsizetype bars = 0;
    for (size_t s = 0; s < m_series.size(); ++s) {
        if (!hidden[s])
            bars += qsizetype(m_series[s].values.size());
    }
    return bars;
}

QSGNode *BarChart::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<ChartNode *>(oldNode);
    if (!node) {
        node = new ChartNode;
        node->software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    }

    if (m_animationPending) {
        m_animationPending = false;
        m_animationClock.start();
    }
    const double progress = animationProgress();
    const bool decorChanged = std::exchange(m_decorChanged, false);
    if (node->software) {
        updateSoftwareChart(node, progress, decorChanged);
    } else {
        if (decorChanged)
            updateDecorImage(node);
        updateGeometryBars(node, progress);
    }

    if (progress < 1)
        update();
    return node;
}

// The text layer's image, under the bars.
void BarChart::updateDecorImage(ChartNode *node) const
{
    std::unique_ptr<QSGTexture> texture;
    if (!m_decor.isNull())
        texture.reset(window()->createTextureFromImage(m_decor));
    if (texture) {
        const bool added = node->decor == nullptr;
        if (added) {
            node->decor = window()->createImageNode();
            node->decor->setOwnsTexture(false);
        }
        node->decor->setTexture(texture.get());
        node->decor->setRect(QRectF(QPointF(0, 0), size()));
        // Under the bars, and only with its texture: the renderer looks at it at once.
        if (added)
            node->prependChildNode(node->decor);
    } else if (node->decor) {
        // An image node must never be drawn without a texture.
        node->removeChildNode(node->decor);
        delete node->decor;
        node->decor = nullptr;
    }
    node->decorTexture = std::move(texture);
}

// The hardware renderer draws the bars as one coloured triangle list, so an animation frame
// rewrites vertices only.
void BarChart::updateGeometryBars(ChartNode *node, double progress) const
{
    if (!node->bars) {
        node->bars = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->bars->setGeometry(geometry);
        node->bars->setFlag(QSGNode::OwnsGeometry);
        node->bars->setMaterial(new QSGVertexColorMaterial);
        node->bars->setFlag(QSGNode::OwnsMaterial);
        node->appendChildNode(node->bars);
    }
    const double ratio = window()->effectiveDevicePixelRatio();
    const qsizetype bars = visibleBarCount();
    QSGGeometry *geometry = node->bars->geometry();
    if (geometry->vertexCount() != int(bars * 6)) {
        geometry->allocate(int(bars * 6));
        // The renderer places a node in its batches when the node is added; one that had no
        // vertices has no batch, and a geometry change alone would leave it undrawn.
        node->removeChildNode(node->bars);
        node->appendChildNode(node->bars);
    }
    QSGGeometry::ColoredPoint2D *vertex = geometry->vertexDataAsColoredPoint2D();
    forEachBar(progress, ratio, [&](double left, double top, double right, double bottom, const QColor &fill) {
        left /= ratio;
        top /= ratio;
        right /= ratio;
        bottom /= ratio;
        setVertex(vertex[0], left, top, fill);
        setVertex(vertex[1], right, top, fill);
        setVertex(vertex[2], left, bottom, fill);
        setVertex(vertex[3], right, top, fill);
        setVertex(vertex[4], right, bottom, fill);
        setVertex(vertex[5], left, bottom, fill);
        vertex += 6;
    });
    node->bars->markDirty(QSGNode::DirtyGeometry);
}

// The software renderer's node gets the layout when it changes and the same device-pixel
// rectangles as the hardware renderer's geometry every frame.
void BarChart::updateSoftwareChart(ChartNode *node, double progress, bool decorChanged) const
{
    if (size().isEmpty()) {
        if (node->softwareChart) {
            node->removeChildNode(node->softwareChart);
            delete node->softwareChart;
            node->softwareChart = nullptr;
        }
        return;
    }
    const bool added = node->softwareChart == nullptr;
    if (added)
        node->softwareChart = new SoftwareChartNode(window());
    SoftwareChartNode *chart = node->softwareChart;
    if (added || decorChanged) {
        chart->layout = layout();
        chart->font = m_font;
        chart->bounds = QRectF(QPointF(0, 0), size());
    }
    const double ratio = window()->effectiveDevicePixelRatio();
    chart->bars.clear();
    chart->bars.reserve(size_t(visibleBarCount()));
    forEachBar(progress, ratio, [&](double left, double top, double right, double bottom, const QColor &fill) {
        chart->bars.push_back({QRectF(QPointF(left, top) / ratio, QPointF(right, bottom) / ratio), fill});
    });
    if (added)
        node->appendChildNode(chart);
    else
        chart->markDirty(QSGNode::DirtyMaterial);
}

void BarChart::mousePressEvent(QMouseEvent *event)
{
    // A click gives the chart the keyboard, so the arrows go on from the bar it selects.
    forceActiveFocus(Qt::MouseFocusReason);
    setVisualFocus(false);
    event->accept();
}

void BarChart::keyPressEvent(QKeyEvent *event)
{
    const auto count = int(layout().categoryCount());
    int category = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        category = m_selectedCategory < 0 ? count - 1 : std::max(0, m_selectedCategory - 1);
        break;
    case Qt::Key_Right:
        category = m_selectedCategory < 0 ? 0 : std::min(count - 1, m_selectedCategory + 1);
        break;
    case Qt::Key_Home:
        category = 0;
        break;
    case Qt::Key_End:
        category = count - 1;
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
    setVisualFocus(true);
    if (count > 0)
        setSelectedCategory(category);
}

void BarChart::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    setVisualFocus(event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason);
}

void BarChart::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
}

void BarChart::setVisualFocus(bool shown)
{
    if (m_visualFocus == shown)
        return;
    m_visualFocus = shown;
    emit visualFocusChanged();
}

// The pointer may come in straight over a bar: entering counts as a move.
void BarChart::hoverEnterEvent(QHoverEvent *event)
{
    hoverMoveEvent(event);
}

void BarChart::hoverMoveEvent(QHoverEvent *event)
{
    const QPointF at = event->position();
    setHoveredCategory(layout().plot().contains(at) ? int(layout().categoryNearest(at.x())) : -1);
}

void BarChart::hoverLeaveEvent(QHoverEvent *)
{
    setHoveredCategory(-1);
}

void BarChart::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    event->accept();
    if (!contains(at))
        return;
    for (const BarChartLayout::LegendEntry &entry : layout().legend()) {
        if (!entry.rect.contains(at))
            continue;
        if (!m_hidden.remove(entry.name))
            m_hidden.insert(entry.name);
        invalidateLayout();
        emit hiddenSeriesChanged();
        emit selectedTextChanged();
        return;
    }
    if (layout().plot().contains(at)) {
        const qsizetype category = layout().categoryNearest(at.x());
        if (category >= 0)
            setSelectedCategory(int(category));
    }
}

} // namespace larkboard
