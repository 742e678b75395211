/*
 * Holds Firestore values in a variant and converts timestamps to and from Qt date-times. The from
 * functions each fix one alternative of the variant, type() reads its index, and the to functions
 * answer an empty value when another alternative is held. Arrays and maps sit behind shared
 * pointers to const data, so copying a Value is cheap and no copy can change another's contents.
 * Equality first matches the types, then compares contents, recursing through nested values.
 */
#include "FirestoreValue.h"

#include <QTimeZone>

#include <bit>

namespace larkboard {

namespace {

// Firestore accepts timestamps from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z.
constexpr qint64 kMinSeconds = -62135596800;
constexpr qint64 kMaxSeconds = 253402300799;
constexpr qint64 kNanosPerMilli = 1000000;

// A static object, so that toArray() can return a reference even when there is no list to refer
// to.
const ValueList &emptyList()
{
    static const ValueList list;
    return list;
}

const ValueMap &emptyMap()
{
    static const ValueMap map;
    return map;
}

bool sameBits(double left, double right)
{
    return std::bit_cast<quint64>(left) == std::bit_cast<quint64>(right);
}

// Null when another alternative is held, where std::get would throw. The variant's type is deduced
// because Value::Data is private and cannot be named here.
template<typename T>
const T *alternative(const auto &data)
{
    return std::get_if<T>(&data);
}

} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime &moment)
{
    const qint64 millis = moment.toMSecsSinceEpoch();
    qint64 seconds = millis / 1000;
    qint64 remainder = millis % 1000;
    // Division truncates toward zero, but nanos must not be negative. For -1 ms it gives 0 s and
    // remainder -1, which becomes -1 s and 999 ms, stored as 999000000 nanos.
    if (remainder < 0) {
        seconds -= 1;
        remainder += 1000;
    }
    return Timestamp{seconds, static_cast<qint32>(remainder * kNanosPerMilli)};
}

QDateTime Timestamp::toUtcDateTime() const
{
    // The range check comes before the multiplication, so seconds * 1000 cannot overflow. Nanos
    // from 0 to 999999999 pass; 1999999 nanos count as 1 ms.
    if (seconds < kMinSeconds || seconds > kMaxSeconds || nanos < 0 || nanos >= 1000 * kNanosPerMilli)
        return {};
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanos / kNanosPerMilli, QTimeZone::utc());
}

QDateTime Timestamp::toLocalDateTime() const
{
    const QDateTime utc = toUtcDateTime();
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

Value::Value() = default;

Value::Value(Data data)
    : m_data(std::move(data))
{
}

Value Value::fromBool(bool value)
{
    // Naming the alternative keeps bool, qint64 and double from being converted into one another.
    return Value(Data(std::in_place_type<bool>, value));
}
Value Value::fromInteger(qint64 value)
{
    return Value(Data(std::in_place_type<qint64>, value));
}
Value Value::fromDouble(double value)
{
    return Value(Data(std::in_place_type<double>, value));
}
Value Value::fromTimestamp(Timestamp value)
{
    return Value(Data(value));
}
Value Value::fromDateTime(const QDateTime &moment)
{
    return fromTimestamp(Timestamp::fromDateTime(moment));
}
Value Value::fromString(const QString &value)
{
    return Value(Data(std::in_place_type<QString>, value));
}
Value Value::fromBytes(const QByteArray &value)
{
    return Value(Data(std::in_place_type<QByteArray>, value));
}
Value Value::fromReference(const QString &documentName)
{
    return Value(Data(Reference{documentName}));
}
Value Value::fromGeoPoint(GeoPoint value)
{
    return Value(Data(value));
}

Value Value::fromArray(ValueList values)
{
    // The pointer made here is never null, which toArray() relies on when it dereferences without
    // a check; fromMap() and toMap() work the same way.
    return Value(Data(std::make_shared<const ValueList>(std::move(values))));
}

Value Value::fromMap(ValueMap fields)
{
    return Value(Data(std::make_shared<const ValueMap>(std::move(fields))));
}

Value::Type Value::type() const
{
    // The alternatives of Data are declared in the order of Type.
    return static_cast<Type>(m_data.index());
}

bool Value::toBool() const
{
    const auto *value = alternative<bool>(m_data);
    return value && *value;
}

qint64 Value::toInteger() const
{
    const auto *value = alternative<qint64>(m_data);
    return value ? *value : 0;
}

double Value::toDouble() const
{
    // Numbers are not converted: an integer 3 answers 0.0 here, and a double 3.0 answers 0 from
    // toInteger(). Check the type first where either may occur.
    const auto *value = alternative<double>(m_data);
    return value ? *value : 0.0;
}

Timestamp Value::toTimestamp() const
{
    const auto *value = alternative<Timestamp>(m_data);
    return value ? *value : Timestamp{};
}

QDateTime Value::toLocalDateTime() const
{
    const auto *value = alternative<Timestamp>(m_data);
    return value ? value->toLocalDateTime() : QDateTime();
}

QString Value::toString() const
{
    const auto *value = alternative<QString>(m_data);
    return value ? *value : QString();
}

QByteArray Value::toBytes() const
{
    const auto *value = alternative<QByteArray>(m_data);
    return value ? *value : QByteArray();
}

QString Value::toReference() const
{
    const auto *value = alternative<Reference>(m_data);
    return value ? value->documentName : QString();
}

GeoPoint Value::toGeoPoint() const
{
    const auto *value = alternative<GeoPoint>(m_data);
    return value ? *value : GeoPoint{};
}

const ValueList &Value::toArray() const
{
    // The reference points into the shared list, so it must not be used after the last Value
    // holding that list is gone.
    const auto *value = alternative<std::shared_ptr<const ValueList>>(m_data);
    return value ? **value : emptyList();
}

const ValueMap &Value::toMap() const
{
    const auto *value = alternative<std::shared_ptr<const ValueMap>>(m_data);
    return value ? **value : emptyMap();
}

bool operator==(const Value &left, const Value &right)
{
    // Integer 1 and double 1.0 are therefore different. Equal indexes also guarantee that the
    // std::get below finds its alternative.
    if (left.m_data.index() != right.m_data.index())
        return false;
    return std::visit(
        [&right](const auto &mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            const T &theirs = std::get<T>(right.m_data);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, double>) {
                return sameBits(mine, theirs);
            } else if constexpr (std::is_same_v<T, GeoPoint>) {
                return sameBits(mine.latitude, theirs.latitude) && sameBits(mine.longitude, theirs.longitude);
            } else if constexpr (std::is_same_v<T, Value::Reference>) {
                return mine.documentName == theirs.documentName;
            } else if constexpr (std::is_same_v<
                                     T,
                                     std::shared_ptr<
                                         const ValueList>> || std::is_same_v<T, std::shared_ptr<const ValueMap>>) {
                // Copies that share one list or map are equal without a walk through it; otherwise
                // the elements are compared, each through this operator again.
                return mine == theirs || *mine == *theirs;
            } else {
                return mine == theirs;
            }
        },
        left.m_data);
}

} // namespace larkboard
