#include "ShareFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace larkboard {

namespace {

/// Rounds a plain decimal text ("45.67", "0.125") to one decimal, a 5 at the second decimal
/// rounding away from zero, so what is rounded is the decimal value the reader sees.
QString roundToOneDecimal(const std::string &digits)
{
    std::string integer = digits;
    std::string fraction;
    if (const auto point = digits.find('.'); point != std::string::npos) {
        integer = digits.substr(0, point);
        fraction = digits.substr(point + 1);
    }
    fraction.resize(2, '0');
    std::string kept = integer + fraction[0];
    if (fraction[1] >= '5') {
        // Carry through the kept digits, growing a digit when all of them were nines.
        qsizetype i = qsizetype(kept.size()) - 1;
        for (; i >= 0 && kept[size_t(i)] == '9'; --i)
            kept[size_t(i)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(i)];
    }
    kept.insert(kept.end() - 1, '.');
    return QString::fromStdString(kept);
}

} // namespace

QString ShareFormat::percentText(double share)
{
    if (std::isnan(share))
        return QStringLiteral("NaN%");
    const double percent = share * 100;
    if (std::isinf(percent))
        return percent > 0 ? QStringLiteral("Infinity%") : QStringLiteral("-Infinity%");
    // The shortest text that reads back as the same double: 0.4567 * 100 is 45.669999999999995
    // in binary, but the shortest form 45.67 is what the share stands for.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(percent), std::chars_format::fixed);
    const QString magnitude = roundToOneDecimal(std::string(buffer, result.ptr));
    const bool negative = percent < 0 && magnitude != QStringLiteral("0.0");
    return (negative ? QStringLiteral("-") : QString()) + magnitude + u'%';
}

double ShareFormat::barFill(double share)
{
    if (std::isnan(share) || share > 1.0)
        return 1.0;
    return share < 0.0 ? 0.0 : share;
}

} // namespace larkboard
