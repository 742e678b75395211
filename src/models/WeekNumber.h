#pragma once

#include <QDate>

namespace larkboard {

/// The week of the year that targets are filed under: weeks run Sunday to Saturday and are not
/// carried into the neighbouring year, so the number goes from 0 (the days before the first
/// Sunday when 1 January is a Thursday, Friday or Saturday) up to 53.
[[nodiscard]] int weekNumber(QDate day);

} // namespace larkboard
