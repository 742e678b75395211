#pragma once

#include "platform/firebase/FirestoreValue.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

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

    /// The entry as a Firestore map, the form in which the target list stores it.
    [[nodiscard]] Value toValue() const;
};

/// Reading and rebuilding a stored target list (the `targetManager` array). Entries are kept as
/// whole Firestore values, so fields other writers added go back exactly as they came.
namespace targets {

/// The entry's `week`, when it is a map holding an integer there.
[[nodiscard]] std::optional<qint64> weekOf(const Value &entry);

/// The first entry filed under `week`, in list order.
[[nodiscard]] const Value *findWeek(const ValueList &list, qint64 week);

/// The list with the first entry equal to `seen` (whole value) removed; nothing when the list
/// holds no such entry any more.
[[nodiscard]] std::optional<ValueList> without(const ValueList &list, const Value &seen);

/// One row of the target manager: `week` (a number, absent when the entry has none),
/// `dateText` ("dd/MM/yyyy" of `createDate` in local time), `targetText`, `completeText`
/// (two decimals and "%"). Figures are texts so that 64-bit values reach the view exactly.
[[nodiscard]] QVariantMap displayRow(const Value &entry);
[[nodiscard]] QVariantList displayRows(const ValueList &list);

} // namespace targets

} // namespace larkboard

Q_DECLARE_METATYPE(larkboard::TargetEntry)
