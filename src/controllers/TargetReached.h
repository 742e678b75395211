#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace larkboard {

/// Decides when a product's weekly target counts as newly reached: once per product, week and
/// target value. A product's share crossing 1.0 (total over this week's target, with a target
/// above 0) is news; staying above it, or a target moved while the total stays above it, is not.
/// The first figures a run sees that are already at the target count as news unless the notice
/// was given already (`given`, kept by the caller across runs).
class TargetReachedNotices
{
public:
    /// One product's figures as a snapshot leaves them. `week` names the week the target belongs
    /// to ("2026-51"). Returns true when the target is newly reached; the key is then given.
    bool observe(const QString &product, const QString &week, qint64 target, double share);

    /// The keys of notices given ("LarkS|2026-51|50"), for the caller to keep.
    [[nodiscard]] QStringList given() const;
    /// Notices given before (another run): they are not given again.
    void restore(const QStringList &keys);
    /// Drops the notices of every other week than `week`, so that the record does not grow.
    void keepOnlyWeek(const QString &week);
    /// Forgets everything (another account: its own record follows).
    void clear();

    [[nodiscard]] static QString keyOf(const QString &product, const QString &week, qint64 target);

private:
    QHash<QString, double> m_lastShare;
    QSet<QString> m_given;
};

} // namespace larkboard
