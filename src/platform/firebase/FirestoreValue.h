#pragma once

// Firestore values as the rest of the program sees them.
//
//   Timestamp   seconds + nanoseconds since the Unix epoch, exactly as stored
//   GeoPoint    latitude + longitude
//   Value       null, bool, int64, double, timestamp, string, bytes, reference, geo point,
//               array (ValueList) or map (ValueMap); a default-constructed Value is null
//
// A field that is not present is absent from its ValueMap (contains() is false); value() then
// answers a null Value, so test presence with contains() where null and absent differ.
//
// A Value holds everything the service sends, so a document read and written back is unchanged
// bit for bit. Equality compares whole values and doubles by their bits: an entry read earlier
// is found again even when it holds NaN, and 0.0 and -0.0 count as different contents.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <variant>

namespace larkboard {

/// A point in time with the nanosecond precision Firestore stores.
struct Timestamp
{
    qint64 seconds = 0;
    qint32 nanos = 0;

    /// The moment of a date-time (millisecond precision, in whatever time zone it is given).
    [[nodiscard]] static Timestamp fromDateTime(const QDateTime &moment);
    /// In local time, truncated to the millisecond; invalid outside the years 1 to 9999.
    [[nodiscard]] QDateTime toLocalDateTime() const;
    [[nodiscard]] QDateTime toUtcDateTime() const;

    friend bool operator==(const Timestamp &, const Timestamp &) = default;
};

/// A latitude/longitude pair in degrees.
struct GeoPoint
{
    double latitude = 0.0;
    double longitude = 0.0;
};

class Value;
using ValueList = QList<Value>;
using ValueMap = QMap<QString, Value>;

/// One Firestore value of any type; copies share their nested arrays and maps.
class Value
{
public:
    enum class Type { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, GeoPoint, Array, Map };

    Value();

    [[nodiscard]] static Value fromBool(bool value);
    [[nodiscard]] static Value fromInteger(qint64 value);
    [[nodiscard]] static Value fromDouble(double value);
    [[nodiscard]] static Value fromTimestamp(Timestamp value);
    /// A timestamp at the moment of `moment`.
    [[nodiscard]] static Value fromDateTime(const QDateTime &moment);
    [[nodiscard]] static Value fromString(const QString &value);
    [[nodiscard]] static Value fromBytes(const QByteArray &value);
    /// A reference to a document by its full resource name (projects/…/documents/…).
    [[nodiscard]] static Value fromReference(const QString &documentName);
    [[nodiscard]] static Value fromGeoPoint(GeoPoint value);
    [[nodiscard]] static Value fromArray(ValueList values);
    [[nodiscard]] static Value fromMap(ValueMap fields);

    [[nodiscard]] Type type() const;
    [[nodiscard]] bool isNull() const { return type() == Type::Null; }
    [[nodiscard]] bool isBool() const { return type() == Type::Boolean; }
    [[nodiscard]] bool isInteger() const { return type() == Type::Integer; }
    [[nodiscard]] bool isDouble() const { return type() == Type::Double; }
    [[nodiscard]] bool isTimestamp() const { return type() == Type::Timestamp; }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isBytes() const { return type() == Type::Bytes; }
    [[nodiscard]] bool isReference() const { return type() == Type::Reference; }
    [[nodiscard]] bool isGeoPoint() const { return type() == Type::GeoPoint; }
    [[nodiscard]] bool isArray() const { return type() == Type::Array; }
    [[nodiscard]] bool isMap() const { return type() == Type::Map; }

    // Each accessor answers the empty value of its type when the value holds another type.
    [[nodiscard]] bool toBool() const;
    [[nodiscard]] qint64 toInteger() const;
    [[nodiscard]] double toDouble() const;
    [[nodiscard]] Timestamp toTimestamp() const;
    /// The timestamp in local time; an invalid date-time for any other type.
    [[nodiscard]] QDateTime toLocalDateTime() const;
    [[nodiscard]] QString toString() const;
    [[nodiscard]] QByteArray toBytes() const;
    [[nodiscard]] QString toReference() const;
    [[nodiscard]] GeoPoint toGeoPoint() const;
    [[nodiscard]] const ValueList &toArray() const;
    [[nodiscard]] const ValueMap &toMap() const;

    friend bool operator==(const Value &left, const Value &right);

private:
    struct Reference
    {
        QString documentName;
    };
    using Data = std::variant<std::monostate, bool, qint64, double, Timestamp, QString, QByteArray, Reference, GeoPoint,
                              std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>>;

    explicit Value(Data data);

    Data m_data;
};

} // namespace larkboard
