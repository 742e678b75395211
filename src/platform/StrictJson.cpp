/*
 * Parses a complete JSON text by recursive descent into a tree of JsonValue and refuses whatever
 * falls outside the grammar. One cursor, m_pos, runs through the text: document() starts it,
 * readValue() picks a reader by the first character, and objects and arrays call back into
 * readValue() for their contents. A reader leaves the cursor just past what it accepted, and a
 * single failure travels up through the enclosing levels until readStrictJson() returns nothing.
 * The source views point into the caller's text, which must therefore outlive the tree.
 */
#include "StrictJson.h"

namespace larkboard {

namespace {

// Strict JSON (RFC 8259) reader over the decoded text.
class JsonReader
{
public:
    explicit JsonReader(QStringView text)
        : m_text(text)
    {
    }

    [[nodiscard]] std::optional<JsonValue> document()
    {
        skipSpace();
        // A byte order mark may open the text.
        if (m_pos == 0 && m_pos < m_text.size() && m_text[m_pos] == QChar(0xFEFF)) {
            // Only a mark at index 0 gets here. With a space before it, m_pos has already moved on
            // and the mark fails as the start of a value.
            ++m_pos;
            skipSpace();
        }
        JsonValue value;
        if (!readValue(value, 0))
            return std::nullopt;
        skipSpace();
        // Whatever follows the value refuses the whole text: "1 2" stops at index 2 of 3. This
        // also catches leading zeros, since "01" is read as 0 and leaves the 1.
        if (m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    // Deep enough for any answer of the service, shallow enough for the stack.
    static constexpr int kMaxDepth = 256;

    [[nodiscard]] bool atEnd() const { return m_pos >= m_text.size(); }
    // The zero at the end of the text matches no token, so callers can compare without a bounds
    // check and cut-off input falls into their failing branches.
    [[nodiscard]] char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    // Moves the cursor only on a match. What follows the word is not looked at here: "truex"
    // passes and then fails in the caller, at the x.
    bool literal(QStringView word)
    {
        if (m_text.sliced(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    bool readValue(JsonValue &value, int depth)
    {
        // The outermost value has depth 0, so a value inside 256 containers is still read and one
        // inside 257 is refused.
        if (depth > kMaxDepth)
            return false;
        const qsizetype start = m_pos;
        bool ok = false;
        switch (peek()) {
        case u'{':
            value.kind = JsonValue::Kind::Object;
            ok = readObject(value, depth);
            break;
        case u'[':
            value.kind = JsonValue::Kind::Array;
            ok = readArray(value, depth);
            break;
        case u'"':
            value.kind = JsonValue::Kind::String;
            ok = readString(value.text);
            break;
        case u't':
            value.kind = JsonValue::Kind::Boolean;
            ok = literal(u"true");
            break;
        case u'f':
            value.kind = JsonValue::Kind::Boolean;
            ok = literal(u"false");
            break;
        case u'n':
            value.kind = JsonValue::Kind::Null;
            ok = literal(u"null");
            break;
        default:
            // Any other first character lands here, also the end of the text or a stray bracket;
            // readNumber() refuses all but a minus sign or a digit.
            value.kind = JsonValue::Kind::Number;
            ok = readNumber();
            break;
        }
        // For a number or a boolean this slice is the only record of which value it was, as the
        // readers just advance the cursor; 5.0 stays "5.0".
        value.source = m_text.sliced(start, m_pos - start);
        return ok;
    }

    bool readObject(JsonValue &value, int depth)
    {
        ++m_pos;
        skipSpace();
        if (peek() == u'}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            QString name;
            // The loop comes back here after a comma, so a name has to follow it: {"a":1,} fails
            // on the closing brace.
            if (peek() != u'"' || !readString(name))
                return false;
            skipSpace();
            if (peek() != u':')
                return false;
            ++m_pos;
            skipSpace();
            JsonValue member;
            if (!readValue(member, depth + 1))
                return false;
            // Repeated names are all kept, in the order of the text; JsonValue::member() depends
            // on that order.
            value.members.push_back(JsonMember{std::move(name), std::move(member)});
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return true;
            }
            return false;
        }
    }

    bool readArray(JsonValue &value, int depth)
    {
        ++m_pos;
        skipSpace();
        if (peek() == u']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            JsonValue item;
            // After a comma a value must follow: in [1,] the bracket is taken for a number and
            // refused.
            if (!readValue(item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return true;
            }
            return false;
        }
    }

    bool readHex4(char16_t &unit)
    {
        // Checked up front because the loop indexes m_text directly, without peek().
        if (m_pos + 4 > m_text.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            int value = -1;
            if (c >= u'0' && c <= u'9')
                value = c - u'0';
            else if (c >= u'a' && c <= u'f')
                value = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                value = c - u'A' + 10;
            if (value < 0)
                return false;
            // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 0x0E, then
            // 0xE9.
            unit = static_cast<char16_t>((unit << 4) | value);
        }
        m_pos += 4;
        return true;
    }

    // Expects the cursor on the opening quote. On failure `out` may already hold part of the
    // string; the callers then give up the whole text.
    bool readString(QString &out)
    {
        ++m_pos;
        while (!atEnd()) {
            // Copy the run up to the next quote, escape or control character in one go.
            const qsizetype runStart = m_pos;
            while (!atEnd() && peek() != u'"' && peek() != u'\\' && peek() >= 0x20)
                ++m_pos;
            out += m_text.sliced(runStart, m_pos - runStart);
            if (atEnd())
                return false;
            const char16_t c = peek();
            ++m_pos;
            if (c == u'"')
                return true;
            // The run above stops at a quote, a backslash or a control character. Past this test
            // only the backslash is left, so the next character is an escape.
            if (c < 0x20)
                return false;
            if (atEnd())
                return false;
            const char16_t escaped = peek();
            ++m_pos;
            switch (escaped) {
            case u'"':
                out += u'"';
                break;
            case u'\\':
                out += u'\\';
                break;
            case u'/':
                out += u'/';
                break;
            case u'b':
                out += u'\b';
                break;
            case u'f':
                out += u'\f';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'u': {
                char16_t unit = 0;
                if (!readHex4(unit))
                    return false;
                // Each escape adds one UTF-16 unit, so a character beyond the 16-bit range comes
                // from two escapes in a row, which form its surrogate pair in the QString.
                out += QChar(unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool digits()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9')
            ++m_pos;
        // At least one digit is required, which is what refuses "1." and "1e".
        return m_pos > start;
    }

    bool readNumber()
    {
        if (peek() == u'-')
            ++m_pos;
        // A leading zero stands alone; digits after it are left unread and make the caller fail.
        if (peek() == u'0')
            ++m_pos;
        else if (!digits())
            return false;
        if (peek() == u'.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (!digits())
                return false;
        }
        return true;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

const JsonValue *JsonValue::member(QStringView name) const
{
    const JsonValue *found = nullptr;
    for (const JsonMember &candidate : members) {
        // No early exit: a later member of the same name overwrites the find. The pointer leads
        // into `members` and holds only while that vector is unchanged.
        if (candidate.name == name)
            found = &candidate.value;
    }
    return found;
}

std::optional<JsonValue> readStrictJson(QStringView text)
{
    return JsonReader(text).document();
}

} // namespace larkboard
