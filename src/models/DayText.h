#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace larkboard {

/// A day written "yyyy-MM-dd" or "yyyy/MM/dd"; nothing for any other text.
[[nodiscard]] std::optional<QDate> readDayText(const QString &text);

/// A day as the date fields show it: "yyyy-MM-dd".
[[nodiscard]] QString dayText(QDate day);

/// The end of the day as the sales-history service's EndDate: "yyyy-MM-dd 23:59:59.999".
[[nodiscard]] QString endOfDayText(QDate day);

} // namespace larkboard
