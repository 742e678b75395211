#pragma once

#include "models/TargetEntry.h"
#include "platform/firebase/FirestoreValue.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace larkboard {

/// Reading and rebuilding a stored target list (the `targetManager` array). Entries are kept as
/// whole Firestore values, so fields other writers added go back exactly as they came.
namespace targets {

/// The entry as a Firestore map, the form in which the target list stores it.
[[nodiscard]] Value toValue(const TargetEntry &entry);

/// The entry's `week`, when it is a map holding an integer there.
[[nodiscard]] std::optional<qint64> weekOf(const Value &entry);

/// The first entry filed under `week`, in list order.
[[nodiscard]] const Value *findWeek(const ValueList &list, qint64 week);

/// The list with the first entry equal to `seen` (whole value) removed; nothing when the list
/// holds no such entry any more.
[[nodiscard]] std::optional<ValueList> without(const ValueList &list, const Value &seen);

/// One row of the target manager: `week` (a number), `weekText` and `evenWeek` (all three
/// absent when the entry has none), `dateText` ("dd/MM/yyyy" of `createDate` in local time), `targetText`,
/// `completeText` (two decimals and "%"). Figures are texts so that 64-bit values reach the view exactly.
[[nodiscard]] QVariantMap displayRow(const Value &entry);
[[nodiscard]] QVariantList displayRows(const ValueList &list);

} // namespace targets

} // namespace larkboard
