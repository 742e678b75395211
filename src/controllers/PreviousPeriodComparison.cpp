#include "PreviousPeriodComparison.h"

#include "models/DayText.h"
#include "platform/SalesHistoryClient.h"

#include <QTimer>

namespace larkboard {

PreviousPeriodComparison::PreviousPeriodComparison(SalesHistoryClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_line(comparePeriods(m_totals))
{
}

void PreviousPeriodComparison::watch()
{
    if (m_watchers++ > 0)
        return;
    // A card sets the open panel, which brings the page and so this call, and fetches right
    // after; waiting for the loop to turn keeps the older fetch's period from being asked for.
    QTimer::singleShot(0, this, [this] {
        if (m_watchers > 0 && !m_asked)
            askForThePreviousPeriod();
    });
}

void PreviousPeriodComparison::unwatch()
{
    if (m_watchers == 0 || --m_watchers > 0)
        return;
    dropThePreviousPeriod();
    PeriodTotals totals = m_totals;
    totals.previous.reset();
    totals.previousFailed = false;
    setTotals(totals);
}

void PreviousPeriodComparison::follow(const QString &product, const QString &startText, std::optional<QDate> first,
                                      std::optional<QDate> last, QDate today)
{
    dropThePreviousPeriod();
    const std::optional<Query> before = m_query;
    m_query.reset();
    if (first && last) {
        if (const auto days = comparedDays(*first, *last, today))
            m_query = Query{product, startText, *days};
    }
    const bool daysChanged = (before ? std::optional(before->days) : std::nullopt)
        != (m_query ? std::optional(m_query->days) : std::nullopt);
    setTotals({});
    if (daysChanged)
        emit changed();
    if (m_watchers > 0)
        askForThePreviousPeriod();
}

void PreviousPeriodComparison::takeCurrent(const SalesHistoryAnswer &answer)
{
    PeriodTotals totals = m_totals;
    totals.currentFailed = !answer.succeeded();
    totals.current = answer.succeeded() ? std::optional(countedTotal(answer)) : std::nullopt;
    setTotals(totals);
}

qint64 PreviousPeriodComparison::countedTotal(const SalesHistoryAnswer &answer) const
{
    if (!m_query || !m_query->days.partial)
        return answer.total;
    // The days after today are not set against anything; a record whose day cannot be read
    // cannot be placed, and the service's own total is then the best there is.
    qint64 total = 0;
    for (qsizetype index = 0; index < answer.records.size(); ++index) {
        const QDate day = index < answer.days.size() ? answer.days[index] : QDate();
        if (!day.isValid())
            return answer.total;
        if (day <= m_query->days.countedUntil)
            total += answer.records[index].soldQuantity.toLongLong();
    }
    return total;
}

QString PreviousPeriodComparison::toolTip() const
{
    return m_line && m_query ? comparedDaysText(m_query->days) : QString();
}

void PreviousPeriodComparison::askForThePreviousPeriod()
{
    m_asked = true;
    if (!m_query)
        return;
    // The same form as the range's own request, the start day written the way the range's is.
    const QString dayFormat
        = m_query->startText.contains(u'/') ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("yyyy-MM-dd");
    m_pending = m_client.post(
        salesHistoryForm(m_query->product, m_query->days.first.toString(dayFormat), endOfDayText(m_query->days.last)),
        this);
    connect(m_pending, &SalesHistoryRequest::answered, this, &PreviousPeriodComparison::onPreviousAnswered);
}

void PreviousPeriodComparison::onPreviousAnswered(const SalesHistoryAnswer &answer)
{
    m_pending = nullptr;
    PeriodTotals totals = m_totals;
    totals.previousFailed = !answer.succeeded();
    totals.previous = answer.succeeded() ? std::optional(answer.total) : std::nullopt;
    setTotals(totals);
}

void PreviousPeriodComparison::dropThePreviousPeriod()
{
    // A dropped request reports nothing, so an old period's answer never reaches a newer line.
    if (m_pending)
        m_pending->cancel();
    m_pending = nullptr;
    m_asked = false;
}

void PreviousPeriodComparison::setTotals(const PeriodTotals &totals)
{
    m_totals = totals;
    std::optional<PeriodComparison> line = comparePeriods(m_totals);
    if (line == m_line)
        return;
    m_line = std::move(line);
    emit changed();
}

} // namespace larkboard
