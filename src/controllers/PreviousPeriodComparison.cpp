#include "PreviousPeriodComparison.h"

#include "DateTimeController.h"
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
                                      std::optional<QDate> last)
{
    dropThePreviousPeriod();
    m_query.reset();
    if (first && last) {
        if (const auto period = previousPeriod(*first, *last))
            m_query = Query{product, startText, period->first, period->second};
    }
    setTotals({});
    if (m_watchers > 0)
        askForThePreviousPeriod();
}

void PreviousPeriodComparison::takeCurrent(const SalesHistoryAnswer &answer)
{
    PeriodTotals totals = m_totals;
    totals.currentFailed = !answer.succeeded();
    totals.current = answer.succeeded() ? std::optional(answer.total) : std::nullopt;
    setTotals(totals);
}

void PreviousPeriodComparison::askForThePreviousPeriod()
{
    m_asked = true;
    if (!m_query)
        return;
    // The same form as the range's own request, the start day written the way the range's is.
    const QString dayFormat
        = m_query->startText.contains(u'/') ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("yyyy-MM-dd");
    m_pending = m_client.post(salesHistoryForm(m_query->product, m_query->first.toString(dayFormat),
                                               DateTimeController::endOfDayText(m_query->last)),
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
