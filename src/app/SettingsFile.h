#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace larkboard {

/// A settings key ("section/name") and the value to write for it.
using SettingsValues = QList<QPair<QString, QString>>;

/// The INI text with each key set to its value, everything else kept as it was: comments, blank
/// lines, other keys and sections. A key already present is rewritten in place (a repeated one
/// once, its repeats dropped); a new key goes at the end of its section, a new section at the end.
/// Values are written so that QSettings reads them back unchanged.
[[nodiscard]] QByteArray updatedIni(const QByteArray &original, const SettingsValues &values);

/// Writes the values into the settings file at path, creating its folder, so that a crash leaves
/// the old file or the new one: a private temporary file beside it, flushed, then renamed over
/// it. The file has mode 0600, since it can hold secrets. Returns an error text naming the file.
[[nodiscard]] std::optional<QString> writeSettingsFile(const QString &path, const SettingsValues &values);

} // namespace larkboard
