#include "WeekNumber.h"

namespace larkboard {

int weekNumber(QDate day)
{
    // QDate counts Monday 1 .. Sunday 7; the rule counts Sunday 1 .. Saturday 7.
    const int dayOfWeek = day.dayOfWeek() % 7 + 1;
    return (day.dayOfYear() - dayOfWeek + 10) / 7;
}

} // namespace larkboard
