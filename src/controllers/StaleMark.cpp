#include "StaleMark.h"

#include "ProductFigures.h"
#include "platform/Clock.h"

namespace larkboard {

StaleMark::StaleMark(ProductFigures &figures, std::chrono::milliseconds grace, QObject *parent)
    : QObject(parent)
    , m_figures(figures)
{
    m_grace.setSingleShot(true);
    // A coarse timer may end the grace up to 5 % early, and a reconnection just inside it would
    // show a mark.
    m_grace.setTimerType(Qt::PreciseTimer);
    m_grace.setInterval(grace);
    connect(&m_grace, &QTimer::timeout, this, &StaleMark::mark);
}

void StaleMark::setStatus(const ListenStatus &status)
{
    m_status = status;
    if (m_documentMissing)
        return;
    if (status.state == ListenState::Live) {
        m_grace.stop();
        m_cachedAt = {};
        m_figures.setStale(false, QString());
        return;
    }
    if (m_figures.stale()) {
        m_figures.setStale(true, describe(confirmedAt(), today()), confirmedAt());
        return;
    }
    // The grace runs from the moment the figures stopped being live, not from the latest change.
    if (!m_grace.isActive())
        m_grace.start();
}

void StaleMark::reset()
{
    m_grace.stop();
    m_status = ListenStatus{};
    m_documentMissing = false;
    m_cachedAt = {};
    m_figures.setStale(false, QString());
}

void StaleMark::showCached(const QDateTime &updatedAt)
{
    m_grace.stop();
    m_documentMissing = false;
    m_cachedAt = updatedAt;
    m_figures.setStale(true, describe(updatedAt, today()), updatedAt);
}

QDate StaleMark::today() const
{
    return m_clock ? m_clock->now().date() : QDate::currentDate();
}

QDateTime StaleMark::confirmedAt() const
{
    return m_status.confirmedAt.isValid() ? m_status.confirmedAt : m_cachedAt;
}

void StaleMark::setDocumentMissing(bool missing)
{
    if (m_documentMissing == missing)
        return;
    m_documentMissing = missing;
    if (missing) {
        m_grace.stop();
        m_figures.setStale(true, kNoDocument);
        return;
    }
    // A document again: its figures are as current as the subscription says.
    m_figures.setStale(false, QString());
    setStatus(m_status);
}

QString StaleMark::describe(const QDateTime &confirmedAt, const QDate &today)
{
    if (!confirmedAt.isValid())
        return QStringLiteral("Mất kết nối");
    const QDateTime local = confirmedAt.toLocalTime();
    QString moment = local.toString(QStringLiteral("HH:mm"));
    // Figures of another day must not pass for today's.
    if (local.date() != today)
        moment += local.toString(local.date().year() == today.year() ? QStringLiteral(" dd/MM")
                                                                     : QStringLiteral(" dd/MM/yyyy"));
    return QStringLiteral("Mất kết nối – số liệu lúc %1").arg(moment);
}

void StaleMark::mark()
{
    if (!m_documentMissing && m_status.state != ListenState::Live)
        m_figures.setStale(true, describe(confirmedAt(), today()), confirmedAt());
}

} // namespace larkboard
