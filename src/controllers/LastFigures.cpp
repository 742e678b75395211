/*
 * Holds the latest product documents of one account in memory and mirrors them into a cache file
 * as JSON. Each snapshot passed in replaces its entry in the map and arms a timer, whose timeout
 * encodes the whole map and writes it. Loading goes the other way: the cache is searched by e-mail
 * address, and the content found is decoded strictly, so a single malformed value makes the result
 * empty. The account, the address and the map belong together and change together, and the
 * forgetting methods clear the waiting write as well as the files.
 */
#include "LastFigures.h"

#include "platform/Logging.h"

#include <QJsonArray>

namespace larkboard {

namespace {

const QString kEmailKey = QStringLiteral("email");
const QString kDocumentsKey = QStringLiteral("documents");
const QString kUpdateTimeKey = QStringLiteral("updateTime");
const QString kFieldsKey = QStringLiteral("fields");
constexpr int kWriteEveryMs = 1000;
// Deeper than any product document: a file nested further is not ours.
constexpr int kMaxDepth = 16;

// Each value is a one-member object naming its type; 64-bit integers as decimal text, which a
// JSON number would not hold exactly. Bytes, references and geo points, which no product
// document holds, are not kept.
std::optional<QJsonValue> encodeValue(const Value &value)
{
    // Nesting repeats the wrapper at each level: a map with a = 5 becomes {"map": {"a": {"int":
    // "5"}}}.
    switch (value.type()) {
    case Value::Type::Null:
        return QJsonObject{{QStringLiteral("null"), QJsonValue()}};
    case Value::Type::Boolean:
        return QJsonObject{{QStringLiteral("bool"), value.toBool()}};
    case Value::Type::Integer:
        return QJsonObject{{QStringLiteral("int"), QString::number(value.toInteger())}};
    case Value::Type::Double:
        return QJsonObject{{QStringLiteral("double"), value.toDouble()}};
    case Value::Type::String:
        return QJsonObject{{QStringLiteral("string"), value.toString()}};
    // Seconds go as text and nanoseconds as a number, the pair that timestampOf expects in this
    // order.
    case Value::Type::Timestamp: {
        const Timestamp time = value.toTimestamp();
        return QJsonObject{{QStringLiteral("time"), QJsonArray{QString::number(time.seconds), time.nanos}}};
    }
    case Value::Type::Array: {
        QJsonArray items;
        for (const Value &item : value.toArray()) {
            // An item of a type that is not kept is left out and the rest move up: of three items
            // with bytes in the middle, two are stored.
            if (const auto encoded = encodeValue(item))
                items.append(*encoded);
        }
        return QJsonObject{{QStringLiteral("array"), items}};
    }
    case Value::Type::Map: {
        QJsonObject fields;
        const ValueMap &map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (const auto encoded = encodeValue(it.value()))
                fields.insert(it.key(), *encoded);
        }
        return QJsonObject{{QStringLiteral("map"), fields}};
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> integerOf(const QJsonValue &text)
{
    // toString gives empty text for anything but a JSON string, and empty text does not parse. So
    // "5" is accepted, while a bare 5 is refused like text out of the 64-bit range.
    bool ok = false;
    const qint64 number = text.toString().toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<Timestamp> timestampOf(const QJsonValue &json)
{
    const QJsonArray parts = json.toArray();
    // Reading index 0 before the size check is allowed: on an empty array Qt returns an undefined
    // value, which integerOf refuses.
    const auto seconds = integerOf(parts.at(0));
    if (parts.size() != 2 || !seconds || !parts.at(1).isDouble())
        return std::nullopt;
    // A number that is not a whole int, such as 1.5, falls back to -1 and is refused by the range
    // check below.
    const int nanos = parts.at(1).toInt(-1);
    if (nanos < 0 || nanos > 999'999'999)
        return std::nullopt;
    return Timestamp{*seconds, nanos};
}

// Declared ahead because maps make decodeValue and decodeFields call each other.
std::optional<ValueMap> decodeFields(const QJsonObject &json, int depth);

std::optional<Value> decodeValue(const QJsonValue &json, int depth)
{
    const QJsonObject object = json.toObject();
    // Anything but an object converts to an empty one and fails the size test. A document's own
    // fields have depth 0 and each array or map adds one, so depth 16 is still read and 17 is
    // refused; this bounds the recursion.
    if (object.size() != 1 || depth > kMaxDepth)
        return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue inner = object.begin().value();
    if (type == u"null" && inner.isNull())
        return Value();
    if (type == u"bool" && inner.isBool())
        return Value::fromBool(inner.toBool());
    if (type == u"int") {
        if (const auto number = integerOf(inner))
            return Value::fromInteger(*number);
        return std::nullopt;
    }
    if (type == u"double" && inner.isDouble())
        return Value::fromDouble(inner.toDouble());
    if (type == u"string" && inner.isString())
        return Value::fromString(inner.toString());
    if (type == u"time") {
        if (const auto time = timestampOf(inner))
            return Value::fromTimestamp(*time);
        return std::nullopt;
    }
    if (type == u"array" && inner.isArray()) {
        ValueList items;
        for (const auto &item : inner.toArray()) {
            auto decoded = decodeValue(item, depth + 1);
            // Unlike encoding, which skips what it cannot keep, decoding gives up on the whole
            // list, and the refusal passes up through every caller.
            if (!decoded)
                return std::nullopt;
            items.append(std::move(*decoded));
        }
        return Value::fromArray(std::move(items));
    }
    if (type == u"map" && inner.isObject()) {
        auto fields = decodeFields(inner.toObject(), depth + 1);
        if (!fields)
            return std::nullopt;
        return Value::fromMap(std::move(*fields));
    }
    return std::nullopt;
}

std::optional<ValueMap> decodeFields(const QJsonObject &json, int depth)
{
    ValueMap fields;
    for (auto it = json.begin(); it != json.end(); ++it) {
        auto decoded = decodeValue(it.value(), depth);
        if (!decoded)
            return std::nullopt;
        fields.insert(it.key(), *decoded);
    }
    return fields;
}

} // namespace

LastFigures::LastFigures(AccountCache cache, QString project, bool enabled, QObject *parent)
    : QObject(parent)
    , m_cache(std::move(cache))
    , m_project(std::move(project))
    , m_enabled(enabled)
{
    m_writeSoon.setSingleShot(true);
    m_writeSoon.setInterval(kWriteEveryMs);
    connect(&m_writeSoon, &QTimer::timeout, this, &LastFigures::write);
    if (!m_enabled)
        m_cache.removeAll(kKind);
}

QMap<QString, DocumentSnapshot> LastFigures::load(const QString &email) const
{
    if (!m_enabled || email.isEmpty())
        return {};
    const auto found = m_cache.find(kKind, m_project, kFormat, [&email](const QJsonObject &content) {
        return content.value(kEmailKey).toString() == email.toLower();
    });
    if (!found)
        return {};
    return decode(found->second, email).value_or(QMap<QString, DocumentSnapshot>());
}

void LastFigures::keep(const AccountCache::Account &account, const QString &email, const QString &key,
                       const DocumentSnapshot &snapshot)
{
    if (!m_enabled || account.userId.isEmpty())
        return;
    // The map holds documents of one user id and project. It is emptied before the new snapshot
    // goes in, so that two accounts never share a file.
    if (!m_account || m_account->userId != account.userId || m_account->project != account.project) {
        m_account = account;
        m_documents.clear();
    }
    m_email = email.toLower();
    m_documents.insert(key, snapshot);
    // A running timer is not restarted: snapshots at 0, 400 and 900 ms lead to one write at about
    // 1000 ms with the latest of each document. Restarting would put the write off for as long as
    // snapshots kept coming.
    if (!m_writeSoon.isActive())
        m_writeSoon.start();
}

void LastFigures::write()
{
    if (!m_account)
        return;
    // After a failure the documents stay in memory, so the write that follows the next snapshot
    // includes them again.
    if (const auto error = m_cache.write(kKind, *m_account, kFormat, encode(m_email, m_documents)))
        qCWarning(lcProduct).noquote() << "cannot keep the last figures:" << *error;
}

void LastFigures::forgetOthers(const AccountCache::Account &account)
{
    // For the same user id the map and a waiting write are left alone. For another, they must go
    // too, or the timer would recreate a file deleted below.
    if (m_account && m_account->userId != account.userId) {
        m_writeSoon.stop();
        m_account.reset();
        m_documents.clear();
    }
    m_cache.removeAll(kKind, account);
    m_cache.removeAll(kNoticesKind, account);
}

void LastFigures::forgetAll()
{
    // A write still waiting would bring the file back.
    m_writeSoon.stop();
    m_account.reset();
    m_documents.clear();
    m_cache.removeAll(kKind);
    m_cache.removeAll(kNoticesKind);
}

QJsonObject LastFigures::encode(const QString &email, const QMap<QString, DocumentSnapshot> &documents)
{
    QJsonObject kept;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        const DocumentSnapshot &snapshot = it.value();
        // A snapshot of a missing document replaces the earlier one in the map, so leaving it out
        // here also drops that document from the file.
        if (!snapshot.exists)
            continue;
        // Wrapping the fields as a map value reuses encodeValue, whose map case always gives a
        // result. The outer "map" wrapper is then taken off, because decode hands the bare fields
        // to decodeFields.
        const auto fields = encodeValue(Value::fromMap(snapshot.fields));
        kept.insert(it.key(),
                    QJsonObject{{kUpdateTimeKey,
                                 QJsonArray{QString::number(snapshot.updateTime.seconds), snapshot.updateTime.nanos}},
                                {kFieldsKey, fields->toObject().value(QStringLiteral("map"))}});
    }
    return QJsonObject{{kEmailKey, email.toLower()}, {kDocumentsKey, kept}};
}

std::optional<QMap<QString, DocumentSnapshot>> LastFigures::decode(const QJsonObject &content, const QString &email)
{
    if (content.value(kEmailKey).toString() != email.toLower() || !content.value(kDocumentsKey).isObject())
        return std::nullopt;
    QMap<QString, DocumentSnapshot> documents;
    const QJsonObject kept = content.value(kDocumentsKey).toObject();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const QJsonObject document = it.value().toObject();
        const auto updateTime = timestampOf(document.value(kUpdateTimeKey));
        // The seconds may be any 64-bit number, so a time that makes no valid date is refused as
        // well.
        if (!updateTime || !updateTime->toUtcDateTime().isValid() || !document.value(kFieldsKey).isObject())
            return std::nullopt;
        auto fields = decodeFields(document.value(kFieldsKey).toObject(), 0);
        if (!fields)
            return std::nullopt;
        DocumentSnapshot snapshot;
        // Only existing documents are written, so each one read back is marked as existing.
        snapshot.exists = true;
        snapshot.fields = std::move(*fields);
        snapshot.updateTime = *updateTime;
        documents.insert(it.key(), snapshot);
    }
    return documents;
}

} // namespace larkboard
