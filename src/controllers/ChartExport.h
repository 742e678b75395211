#pragma once

#include "models/SalesGrouping.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace larkboard {

/// The chart's categories as CSV (RFC 4180: CRLF line ends, fields quoted only where they need
/// it, UTF-8 without a byte-order mark): a header "date,quantity", "week,quantity" or
/// "month,quantity", then one row per group with its period in ISO 8601 (groupIsoText) and its
/// sum in decimal digits.
[[nodiscard]] QByteArray salesCsv(const QList<SalesGroup> &groups, SalesGrouping grouping);

/// One CSV field, quoted where it holds a comma, a quote or a line break.
[[nodiscard]] QString csvField(const QString &text);

/// The name an export proposes: "larkboard-Lark-2026-12-13_2026-12-19.csv". The days are ISO
/// whatever form the range is stored in; characters a file name cannot hold become "_".
[[nodiscard]] QString exportFileName(const QString &product, QDate first, QDate last, const QString &extension);

/// Writes the whole file or nothing: the bytes go to a temporary file beside it, which replaces
/// the file only once written and flushed. Returns why it failed.
[[nodiscard]] std::optional<QString> writeExportFile(const QString &path, const QByteArray &bytes);

} // namespace larkboard
