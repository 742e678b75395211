#pragma once

// A strict JSON reader (RFC 8259) for the sales-history answer. Qt's own reader cannot stand in
// for it: it turns 5.0, 5e0 and 1E5 into the integer they equal, which hides a quantity written
// with a fraction or an exponent, and it takes text that is not JSON ("1.", ".5", unknown
// escapes, raw control characters in strings). Numbers here keep their source text, so a
// caller can hold a number to the integer form and read it exactly beyond 2^53.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace larkboard {

struct JsonMember;

/// A JSON value as far as the answer needs it.
struct JsonValue
{
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    /// The value's text as written, within the text that was read.
    QStringView source;
    /// A string's content.
    QString text;
    std::vector<JsonValue> items;
    // Members are a type of their own: std::pair may not hold the still incomplete JsonValue,
    // which clang's library checks refuse.
    std::vector<JsonMember> members;

    /// The member of that name; the last of repeated names, as in JavaScript.
    [[nodiscard]] const JsonValue *member(QStringView name) const;
};

struct JsonMember
{
    QString name;
    JsonValue value;
};

/// The one value the whole text holds (a byte order mark may open it), or nothing when the text
/// is not JSON or nests deeper than 256 levels. The values' source views point into `text`.
[[nodiscard]] std::optional<JsonValue> readStrictJson(QStringView text);

} // namespace larkboard
