#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace larkboard {

using FormFields = QList<std::pair<QString, QString>>;

/// application/x-www-form-urlencoded as HTML forms write it: UTF-8, space as '+', every byte
/// but ASCII letters, digits and "*-._" percent-encoded in upper case, pairs joined by '&'.
[[nodiscard]] QByteArray encodeForm(const FormFields &fields);

} // namespace larkboard
