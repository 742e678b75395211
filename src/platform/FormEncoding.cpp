/*
 * Builds a form body by encoding names and values byte by byte from their UTF-8 form.
 */
#include "FormEncoding.h"

namespace larkboard {

namespace {

bool isFormSafe(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '*'
        || byte == '-' || byte == '.' || byte == '_';
}

void appendFormEncoded(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char byte : text.toUtf8()) {
        if (isFormSafe(byte)) {
            out += byte;
        } else if (byte == ' ') {
            out += '+';
        } else {
            // char may be signed, so a byte such as 0xC3 must become unsigned before it is split
            // into two hex digits: "ê" (C3 AA) turns into "%C3%AA".
            const auto value = static_cast<unsigned char>(byte);
            out += '%';
            out += hex[value >> 4];
            out += hex[value & 0xF];
        }
    }
}

} // namespace

QByteArray encodeForm(const FormFields &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        // Every pair adds at least '=', so out is empty only before the first one.
        if (!out.isEmpty())
            out += '&';
        appendFormEncoded(out, name);
        out += '=';
        appendFormEncoded(out, value);
    }
    return out;
}

} // namespace larkboard
