/*
 * Keeps one product's figures and notifies the views of real changes, with one signal per figure;
 * the target rows alone notify on each call. A setter stores its value before it emits, so a slot
 * already reads the new one. Nothing is derived from one figure to another: the writer sets total,
 * target and share separately, and its order decides what a slot sees.
 */
#include "ProductFigures.h"

#include <cmath>
#include <utility>

namespace larkboard {

ProductFigures::ProductFigures(QString productName, QObject *parent)
    : QObject(parent)
    , m_productName(std::move(productName))
{
}

void ProductFigures::setTotal(qint64 value)
{
    // exchange stores the new value and returns the old one: going from 5 to 7 emits, setting 7
    // again does not.
    if (std::exchange(m_total, value) != value)
        emit totalChanged();
}

void ProductFigures::setCompare(qint64 value)
{
    if (std::exchange(m_compare, value) != value)
        emit compareChanged();
}

void ProductFigures::setIsUp(bool value)
{
    if (std::exchange(m_isUp, value) != value)
        emit isUpChanged();
}

void ProductFigures::setTargetRows(QVariantList rows)
{
    m_targetRows = std::move(rows);
    emit targetRowsChanged();
}

void ProductFigures::setTarget(qint64 value)
{
    if (std::exchange(m_target, value) != value)
        emit targetChanged();
}

void ProductFigures::setShare(double value)
{
    const double previous = std::exchange(m_share, value);
    // NaN (0 sold against a target of 0) equals itself here, so a repeated NaN notifies nobody.
    const bool same = previous == value || (std::isnan(previous) && std::isnan(value));
    if (!same)
        emit shareChanged();
}

void ProductFigures::setTrendDay(const QString &day)
{
    if (m_trendDay == day)
        return;
    m_trendDay = day;
    emit trendDayChanged();
}

void ProductFigures::setStale(bool stale, const QString &description, std::optional<QDateTime> lastLive)
{
    // A time without staleness means nothing; dropping it first keeps it from counting as a change
    // below.
    if (!stale)
        lastLive.reset();
    if (m_stale == stale && m_staleDescription == description && m_lastLive == lastLive)
        return;
    m_stale = stale;
    m_staleDescription = description;
    m_lastLive = std::move(lastLive);
    emit staleChanged();
}

} // namespace larkboard
