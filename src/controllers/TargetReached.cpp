/*
 * Turns a run of share figures into one-time notices. Each observation replaces the product's last
 * share, and the set of given keys then blocks a repeat. Restored keys take part in that check, so
 * restore must come before observe for an old notice to stay quiet.
 */
#include "TargetReached.h"

#include <algorithm>

namespace larkboard {

QString TargetReachedNotices::keyOf(const QString &product, const QString &week, qint64 target)
{
    return product + u'|' + week + u'|' + QString::number(target);
}

bool TargetReachedNotices::observe(const QString &product, const QString &week, qint64 target, double share)
{
    const bool hadShare = m_lastShare.contains(product);
    const double previous = m_lastShare.value(product);
    // Stored before the early returns, so a fall below 1.0 is remembered too; without a target the
    // share counts as 0.0.
    m_lastShare.insert(product, target > 0 ? share : 0.0);
    if (target <= 0 || share < 1.0)
        return false;
    // Already at the target before this snapshot: nothing was crossed.
    if (hadShare && previous >= 1.0)
        return false;
    const QString key = keyOf(product, week, target);
    if (m_given.contains(key))
        return false;
    m_given.insert(key);
    return true;
}

QStringList TargetReachedNotices::given() const
{
    QStringList keys(m_given.begin(), m_given.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

void TargetReachedNotices::restore(const QStringList &keys)
{
    for (const QString &key : keys)
        m_given.insert(key);
}

void TargetReachedNotices::keepOnlyWeek(const QString &week)
{
    // The bars on both sides keep week "2026-5" from matching a key of "2026-51".
    const QString part = u'|' + week + u'|';
    m_given.removeIf([&part](const QString &key) { return !key.contains(part); });
}

void TargetReachedNotices::clear()
{
    m_lastShare.clear();
    m_given.clear();
}

} // namespace larkboard
