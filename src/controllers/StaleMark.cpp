#include "StaleMark.h"

#include "ProductFigures.h"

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
        m_figures.setStale(false, QString());
        return;
    }
    if (m_figures.stale()) {
        m_figures.setStale(true, describe(status.confirmedAt), status.confirmedAt);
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
    m_figures.setStale(false, QString());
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

QString StaleMark::describe(const QDateTime &confirmedAt)
{
    if (!confirmedAt.isValid())
        return QStringLiteral("Mất kết nối");
    return QStringLiteral("Mất kết nối – số liệu lúc %1")
        .arg(confirmedAt.toLocalTime().toString(QStringLiteral("HH:mm")));
}

void StaleMark::mark()
{
    if (!m_documentMissing && m_status.state != ListenState::Live)
        m_figures.setStale(true, describe(m_status.confirmedAt), m_status.confirmedAt);
}

} // namespace larkboard
