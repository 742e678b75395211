#include "SalesHistoryClient.h"

#include "Logging.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>
#include <QtNumeric>

#include <vector>

namespace larkboard {
namespace {

const QString kPath = QStringLiteral("/Json/GetQuantityProductsByDate");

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
            const auto value = static_cast<unsigned char>(byte);
            out += '%';
            out += hex[value >> 4];
            out += hex[value & 0xF];
        }
    }
}

struct JsonMember;

// A JSON value as far as the answer needs it. Numbers keep their source text, because a
// quantity must be an integer written without fraction or exponent, and exact beyond 2^53,
// which a double-based reader cannot tell or keep.
struct JsonValue
{
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    QStringView source;
    QString text;
    std::vector<JsonValue> items;
    // Members are a type of their own: std::pair may not hold the still incomplete JsonValue,
    // which clang's library checks refuse.
    std::vector<JsonMember> members;

    [[nodiscard]] const JsonValue *member(QStringView name) const;
};

struct JsonMember
{
    QString name;
    JsonValue value;
};

const JsonValue *JsonValue::member(QStringView name) const
{
    // The last of repeated names wins, as in JavaScript.
    const JsonValue *found = nullptr;
    for (const JsonMember &candidate : members) {
        if (candidate.name == name)
            found = &candidate.value;
    }
    return found;
}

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
            ++m_pos;
            skipSpace();
        }
        JsonValue value;
        if (!readValue(value, 0))
            return std::nullopt;
        skipSpace();
        if (m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    // Deep enough for any answer of the service, shallow enough for the stack.
    static constexpr int kMaxDepth = 256;

    [[nodiscard]] bool atEnd() const { return m_pos >= m_text.size(); }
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
            value.kind = JsonValue::Kind::Number;
            ok = readNumber();
            break;
        }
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
            unit = static_cast<char16_t>((unit << 4) | value);
        }
        m_pos += 4;
        return true;
    }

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
            if (c < 0x20)
                return false;
            if (atEnd())
                return false;
            const char16_t escaped = peek();
            ++m_pos;
            switch (escaped) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                char16_t unit = 0;
                if (!readHex4(unit))
                    return false;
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
        return m_pos > start;
    }

    bool readNumber()
    {
        if (peek() == u'-')
            ++m_pos;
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

// The text a value stands for when used as a label: a string's content, any other value's
// JSON text. Null stands for nothing.
std::optional<QString> textForm(const JsonValue &value)
{
    switch (value.kind) {
    case JsonValue::Kind::Null:
        return std::nullopt;
    case JsonValue::Kind::String:
        return value.text;
    default:
        return value.source.toString();
    }
}

// The first two characters, counting a surrogate pair as one.
std::optional<QString> dayLabel(const QString &text)
{
    qsizetype end = 0;
    for (int characters = 0; characters < 2; ++characters) {
        if (end >= text.size())
            return std::nullopt;
        end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
    }
    return text.left(end);
}

bool isWholeNumberText(QStringView source)
{
    return !source.contains(u'.') && !source.contains(u'e') && !source.contains(u'E');
}

} // namespace

QByteArray encodeForm(const FormFields &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        appendFormEncoded(out, name);
        out += '=';
        appendFormEncoded(out, value);
    }
    return out;
}

QByteArray salesHistoryForm(const QString &productName, const QString &startDateText, const QString &endOfDayText)
{
    return encodeForm({{QStringLiteral("ProductName"), productName},
                       {QStringLiteral("StartDate"), startDateText},
                       {QStringLiteral("EndDate"), endOfDayText}});
}

std::optional<QString> decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset = "ISO-8859-1";
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value;
    }
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

SalesHistoryAnswer readSalesHistory(QStringView json)
{
    SalesHistoryAnswer answer;
    JsonReader reader(json);
    const std::optional<JsonValue> document = reader.document();
    if (!document) {
        answer.error = QStringLiteral("the answer is not JSON");
        return answer;
    }
    if (document->kind != JsonValue::Kind::Array) {
        answer.error = QStringLiteral("the answer is not a JSON array");
        return answer;
    }

    for (qsizetype index = 0; index < qsizetype(document->items.size()); ++index) {
        const JsonValue &item = document->items[size_t(index)];
        const auto stopAt = [&](const QString &why) {
            answer.error = QStringLiteral("record %1: %2").arg(index).arg(why);
            return answer;
        };
        const JsonValue *quantity = item.member(u"soldQuantity");
        if (!quantity)
            return stopAt(QStringLiteral("no soldQuantity"));
        if (quantity->kind != JsonValue::Kind::Number)
            return stopAt(QStringLiteral("soldQuantity is not a number"));
        if (!isWholeNumberText(quantity->source))
            return stopAt(QStringLiteral("soldQuantity %1 is not an integer").arg(quantity->source));
        bool fits = false;
        const qint64 value = quantity->source.toLongLong(&fits);
        if (!fits)
            return stopAt(QStringLiteral("soldQuantity %1 is out of range").arg(quantity->source));
        qint64 total = 0;
        if (qAddOverflow(answer.total, value, &total))
            return stopAt(QStringLiteral("the total overflows"));
        answer.total = total;

        const JsonValue *date = item.member(u"date");
        const std::optional<QString> dateText = date ? textForm(*date) : std::nullopt;
        if (!dateText)
            return stopAt(QStringLiteral("no date"));
        const std::optional<QString> label = dayLabel(*dateText);
        if (!label)
            return stopAt(QStringLiteral("date \"%1\" is shorter than two characters").arg(*dateText));
        answer.records.append(SaleDataModel{*label, QString::number(value)});
    }
    return answer;
}

SalesHistoryRequest::SalesHistoryRequest(QNetworkReply *reply, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
{
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, &SalesHistoryRequest::onFinished);
}

void SalesHistoryRequest::cancel()
{
    disconnect(this, &SalesHistoryRequest::answered, nullptr, nullptr);
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    deleteLater();
}

void SalesHistoryRequest::onFinished()
{
    SalesHistoryAnswer answer;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: refused, unreachable, timed out, TLS failure.
        answer.error = QStringLiteral("request failed: ") + m_reply->errorString();
    } else {
        const int code = status.toInt();
        // The answer is used whatever its status; a valid array is an answer.
        if (code < 200 || code > 299)
            qCWarning(lcSales) << "sales history answered with status" << code;
        const std::optional<QString> text = decodeBody(m_reply->readAll(), m_reply->rawHeader("Content-Type"));
        if (text)
            answer = readSalesHistory(*text);
        else
            answer.error = QStringLiteral("the answer is not text in the charset its Content-Type names");
    }
    m_reply->deleteLater();
    emit answered(answer);
    deleteLater();
}

SalesHistoryClient::SalesHistoryClient(QNetworkAccessManager &network, SalesServiceEndpoint endpoint)
    : m_network(network)
    , m_endpoint(std::move(endpoint))
{
}

QNetworkRequest SalesHistoryClient::request() const
{
    QUrl url;
    url.setScheme(m_endpoint.scheme);
    url.setHost(m_endpoint.host);
    url.setPort(m_endpoint.port);
    url.setPath(kPath);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_endpoint.token.toLatin1());
    request.setRawHeader("content-type", "application/x-www-form-urlencoded; charset=utf-8");
    // A redirect could carry the bearer token to a host it was never meant for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

SalesHistoryRequest *SalesHistoryClient::post(const QByteArray &form, QObject *parent) const
{
    const QNetworkRequest httpRequest = request();
    qCDebug(lcSales) << "POST" << httpRequest.url().toString() << form.size() << "bytes";
    return new SalesHistoryRequest(m_network.post(httpRequest, form), parent);
}

} // namespace larkboard
