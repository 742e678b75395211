#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace larkboard {

/// A weekly target as the add form builds it, before it joins a product's target list.
struct TargetEntry
{
    Q_GADGET

public:
    qint64 week = 0;
    QDateTime createDate;
    qint64 target = 0;
    qint64 complete = 0;

    /// The entry for the week of `now` with the typed quantity; nothing when the text is empty,
    /// holds anything but the digits 0 to 9, or does not fit a signed 64-bit integer.
    [[nodiscard]] static std::optional<TargetEntry> fromQuantityText(const QString &text, const QDateTime &now);
};

} // namespace larkboard

Q_DECLARE_METATYPE(larkboard::TargetEntry)
