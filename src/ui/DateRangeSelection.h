#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

namespace larkboard {

/// The calendar dialog's range of days: the first click chooses one end, the second the other, a
/// further click begins a new range; a drag chooses both ends at once. Days are Julian day
/// numbers, so QML compares and passes them without any time zone getting in the way.
class DateRangeSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The earlier end of the range; 0 before the first reset.
    Q_PROPERTY(int startDay READ startDay NOTIFY rangeChanged)
    /// The later end; equal to startDay while the range has no second end.
    Q_PROPERTY(int endDay READ endDay NOTIFY rangeChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY rangeChanged)
    Q_PROPERTY(QString startText READ startText NOTIFY rangeChanged)
    Q_PROPERTY(QString endText READ endText NOTIFY rangeChanged)
    /// The day of the clock at the last reset, on which the calendar opens.
    Q_PROPERTY(int today READ today NOTIFY todayChanged)
    Q_PROPERTY(int firstDay READ firstDay CONSTANT)
    Q_PROPERTY(int lastDay READ lastDay CONSTANT)

public:
    using QObject::QObject;

    /// Selects the clock's day and the five before it (now minus 432,000 s to now) without
    /// announcing a choice.
    Q_INVOKABLE void reset();
    /// A click on a day; days outside 1900..2100 are ignored.
    Q_INVOKABLE void click(int day);
    /// A drag from one day to another selects both as a complete range.
    Q_INVOKABLE void drag(int fromDay, int toDay);

    /// The Julian day number of a calendar day, month counted from 1.
    [[nodiscard]] Q_INVOKABLE static int dayNumber(int year, int month, int day);
    [[nodiscard]] Q_INVOKABLE static int yearOf(int day);
    /// The month of a day, counted from 0 as MonthGrid counts it.
    [[nodiscard]] Q_INVOKABLE static int monthIndexOf(int day);

    [[nodiscard]] int startDay() const { return int(std::min(m_first, m_second).toJulianDay()); }
    [[nodiscard]] int endDay() const { return int(std::max(m_first, m_second).toJulianDay()); }
    [[nodiscard]] bool complete() const { return m_complete; }
    /// The start day as "yyyy/MM/dd".
    [[nodiscard]] QString startText() const;
    /// The end day as "yyyy/MM/dd"; the start day while the range has no second end.
    [[nodiscard]] QString endText() const;
    [[nodiscard]] int today() const { return int(m_today.toJulianDay()); }
    [[nodiscard]] static int firstDay() { return int(QDate(1900, 1, 1).toJulianDay()); }
    [[nodiscard]] static int lastDay() { return int(QDate(2100, 12, 31).toJulianDay()); }

signals:
    void rangeChanged();
    void todayChanged();
    /// The user changed the range by a click or a drag.
    void chosen();

private:
    [[nodiscard]] static bool selectable(int day);
    void select(QDate first, QDate second, bool complete, bool announce);

    QDate m_first;
    QDate m_second;
    bool m_complete = false;
    QDate m_today;
};

} // namespace larkboard
