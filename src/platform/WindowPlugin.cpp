#include "WindowPlugin.h"

#include "Logging.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace larkboard {

void ScreenWindowPlugin::requestWindowInformation(InformationReply reply)
{
    QMetaObject::invokeMethod(
        this,
        [this, reply = std::move(reply)] {
            QScreen *screen = m_window ? m_window->screen() : QGuiApplication::primaryScreen();
            WindowInformation information;
            if (screen)
                information.screen = ScreenGeometry{QRectF(screen->availableGeometry()), screen->devicePixelRatio()};
            reply(information);
            // The frame the reply leads to is queued already and comes first; without a screen
            // there will be no better frame than the empty one.
            QMetaObject::invokeMethod(this, &ScreenWindowPlugin::showNow, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ScreenWindowPlugin::setWindowFrame(const QRectF &frame, FrameReply reply)
{
    QMetaObject::invokeMethod(
        this,
        [this, frame, reply = std::move(reply)] {
            if (m_window)
                apply(frame);
            else
                m_pendingFrame = frame;
            if (reply)
                reply(QString());
        },
        Qt::QueuedConnection);
}

void ScreenWindowPlugin::attachWindow(QWindow *window)
{
    m_window = window;
    if (m_window && m_pendingFrame) {
        apply(*m_pendingFrame);
        m_pendingFrame.reset();
    }
}

void ScreenWindowPlugin::showWhenPlaced()
{
    m_showPending = true;
    if (m_placed)
        showNow();
}

void ScreenWindowPlugin::showNow()
{
    if (!m_showPending || !m_window)
        return;
    m_showPending = false;
    m_window->show();
}

QRect ScreenWindowPlugin::toWindowRect(const QRectF &frame)
{
    // A window has at least one pixel; the empty frame of an unknown screen becomes 1x1 at 0,0.
    const QRect rect = frame.toRect();
    return {rect.topLeft(), QSize(std::max(1, rect.width()), std::max(1, rect.height()))};
}

void ScreenWindowPlugin::apply(const QRectF &frame)
{
    const QRect rect = toWindowRect(frame);
    qCDebug(lcWindow) << "window frame" << frame << "->" << rect;
    m_window->setGeometry(rect);
    m_placed = !frame.toRect().isEmpty();
    if (m_placed)
        showNow();
}

} // namespace larkboard
