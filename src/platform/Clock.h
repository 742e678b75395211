#pragma once

#include <QDateTime>

namespace larkboard {

/// Source of the present moment, so that everything depending on today's date can be tested.
class Clock
{
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
};

/// The real clock: local time of the machine.
class SystemClock final : public Clock
{
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace larkboard
