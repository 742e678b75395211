/*
 * Holds a calendar's chosen days as an unordered pair, with a flag that tells whether the second
 * end has been chosen. Resetting, clicking and dragging all end in select(), which alone writes
 * the pair and reports a change only when something differs. The ends are put in order when they
 * are read, so a second click earlier than the first needs no special case.
 */
#include "DateRangeSelection.h"

#include "platform/Clock.h"

#include <QQmlEngine>

#include <utility>

namespace larkboard {

namespace {

constexpr qint64 FiveDaysSeconds = qint64(5) * 24 * 60 * 60;

QString slashed(QDate day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// The module's ViewClock singleton: the clock the program gave the engine that built the view.
const Clock &clockOf(const QObject *view)
{
    // The view must belong to a QML engine, as an object created from QML does.
    QQmlEngine *engine = qmlEngine(view);
    Q_ASSERT(engine);
    // Looked up once, since the type id holds for the whole process; the instance is fetched from
    // the view's own engine on each call.
    static const int clockType = qmlTypeId("Larkboard", 1, 0, "ViewClock");
    const auto *clock = dynamic_cast<const Clock *>(engine->singletonInstance<QObject *>(clockType));
    Q_ASSERT(clock);
    return *clock;
}

} // namespace

void DateRangeSelection::reset()
{
    // One reading serves both today and the range, so midnight cannot fall between them.
    const QDateTime now = clockOf(this).now();
    if (std::exchange(m_today, now.date()) != m_today)
        emit todayChanged();
    select(now.addSecs(-FiveDaysSeconds).date(), now.date(), true, false);
}

void DateRangeSelection::click(int day)
{
    if (!selectable(day))
        return;
    const QDate date = QDate::fromJulianDay(day);
    // One end is waiting for its partner; the same day clicked twice gives a complete range of one
    // day.
    if (m_first.isValid() && !m_complete)
        select(m_first, date, true, true);
    else
        select(date, date, false, true);
}

void DateRangeSelection::drag(int fromDay, int toDay)
{
    if (!selectable(fromDay) || !selectable(toDay))
        return;
    select(QDate::fromJulianDay(fromDay), QDate::fromJulianDay(toDay), true, true);
}

int DateRangeSelection::dayNumber(int year, int month, int day)
{
    return int(QDate(year, month, day).toJulianDay());
}

int DateRangeSelection::yearOf(int day)
{
    return QDate::fromJulianDay(day).year();
}

int DateRangeSelection::monthIndexOf(int day)
{
    return QDate::fromJulianDay(day).month() - 1;
}

QString DateRangeSelection::startText() const
{
    return slashed(std::min(m_first, m_second));
}

QString DateRangeSelection::endText() const
{
    return slashed(std::max(m_first, m_second));
}

bool DateRangeSelection::selectable(int day)
{
    return day >= firstDay() && day <= lastDay();
}

void DateRangeSelection::select(QDate first, QDate second, bool complete, bool announce)
{
    const bool changed = first != m_first || second != m_second || complete != m_complete;
    m_first = first;
    m_second = second;
    m_complete = complete;
    if (changed)
        emit rangeChanged();
    // A click on the day already chosen still counts as a choice: it begins or ends a range.
    if (announce)
        emit chosen();
}

} // namespace larkboard
