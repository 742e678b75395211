#include "WindowPlugin.h"

#include "Logging.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace larkboard {

void ScreenWindowPlugin::requestWindowInformation(InformationReply reply)
{
    QMetaObject::invokeMethod(
        this,
        [this, reply = std::move(reply)] {
            QScreen *screen = this->screen();
            WindowInformation information;
            if (screen)
                information.screen
                    = ScreenGeometry{toPhysical(QRectF(screen->availableGeometry()), screen->devicePixelRatio()),
                                     screen->devicePixelRatio()};
            reply(information);
            // The frame the reply leads to is queued already and comes first; without a screen
            // there will be no better frame than the empty one.
            QMetaObject::invokeMethod(this, &ScreenWindowPlugin::showNow, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ScreenWindowPlugin::raiseWindow()
{
    // Before it is first placed and shown the window comes up by itself.
    if (!m_window || !m_window->isVisible())
        return;
    m_window->raise();
    m_window->requestActivate();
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

void ScreenWindowPlugin::chooseScreen(const QString &name)
{
    m_screen = nullptr;
    if (name.isEmpty() || name == u"primary")
        return;
    QStringList present;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            m_screen = screen;
            return;
        }
        present << screen->name();
    }
    const QScreen *primary = QGuiApplication::primaryScreen();
    qCWarning(lcWindow).noquote() << QStringLiteral("no screen named \"%1\" (screens: %2); the window goes to the "
                                                    "primary screen%3")
                                         .arg(name, present.join(QStringLiteral(", ")),
                                              primary ? QStringLiteral(" ") + primary->name() : QString());
}

QScreen *ScreenWindowPlugin::screen() const
{
    if (m_screen)
        return m_screen;
    if (m_window && m_window->screen())
        return m_window->screen();
    return QGuiApplication::primaryScreen();
}

void ScreenWindowPlugin::attachWindow(QWindow *window)
{
    m_window = window;
    if (m_window && m_screen)
        m_window->setScreen(m_screen);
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

QRectF ScreenWindowPlugin::toPhysical(const QRectF &logical, double scale)
{
    return {logical.topLeft() * scale, logical.size() * scale};
}

namespace {

// Qt places a window at qRound(logical * scale) and sizes it at qRound(length * scale), each
// rounded on its own. Finds the whole logical start and length whose physical far edge lands on
// `end` (or as near as can be), then whose start lands nearest `start`.
std::pair<int, int> logicalSpan(int start, int end, double scale)
{
    const int firstGuess = static_cast<int>(std::floor(start / scale));
    const int lengthGuess = static_cast<int>(std::floor((end - start) / scale));
    std::pair<int, int> best{firstGuess, lengthGuess};
    int bestScore = std::numeric_limits<int>::max();
    for (int from = firstGuess - 1; from <= firstGuess + 2; ++from) {
        for (int length = lengthGuess - 1; length <= lengthGuess + 2; ++length) {
            const int physicalStart = qRound(from * scale);
            const int physicalEnd = physicalStart + qRound(length * scale);
            const int score = 1000 * std::abs(physicalEnd - end) + std::abs(physicalStart - start);
            if (score < bestScore) {
                bestScore = score;
                best = {from, length};
            }
        }
    }
    return best;
}

} // namespace

QRect ScreenWindowPlugin::toWindowRect(const QRectF &physicalFrame, double scale)
{
    // A window has at least one pixel; the empty frame of an unknown screen becomes 1x1 at 0,0.
    if (!(scale > 0))
        scale = 1.0;
    const auto [left, width] = logicalSpan(qRound(physicalFrame.left()), qRound(physicalFrame.right()), scale);
    const auto [top, height] = logicalSpan(qRound(physicalFrame.top()), qRound(physicalFrame.bottom()), scale);
    return {left, top, std::max(1, width), std::max(1, height)};
}

double ScreenWindowPlugin::scaleOfWindow() const
{
    const QScreen *screen = m_window->screen();
    return screen ? screen->devicePixelRatio() : m_window->devicePixelRatio();
}

void ScreenWindowPlugin::apply(const QRectF &frame)
{
    // Frames are measured on the screen itself; where the screen sits among the others is added
    // here, so that the strip takes the right edge of the chosen screen, not of the first one.
    const QScreen *screen = this->screen();
    const double scale = scaleOfWindow();
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) * scale : QPointF();
    const QRectF placed = frame.toRect().isEmpty() ? frame : frame.translated(origin);
    const QRect rect = toWindowRect(placed, scale);
    qCDebug(lcWindow) << "window frame" << frame << "->" << rect << "at scale" << scale;
    m_window->setGeometry(rect);
    m_placed = !frame.toRect().isEmpty();
    if (m_placed)
        showNow();
}

} // namespace larkboard
