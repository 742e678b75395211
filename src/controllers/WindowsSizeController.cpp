/*
 * Moves the window between its shapes and publishes the matching state to QML. onInit asks the
 * plugin for the screen; the answer fills the geometry, announces it and enters the control strip.
 * Every later shape change computes its frame from that geometry and goes through enterMode, so
 * frame and state are always set together.
 */
#include "WindowsSizeController.h"

#include "platform/WindowPlugin.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"

#include <QPointer>
#include <QTimer>

namespace larkboard {

// The plugin is kept by reference: the context must already hold one, and it must outlive this
// controller.
WindowsSizeController::WindowsSizeController(AppContext &context)
    : m_plugin(*context.services().windowPlugin)
{
}

WindowsSizeController *WindowsSizeController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<WindowsSizeController>();
}

void WindowsSizeController::onInit()
{
    m_plugin.requestWindowInformation([self = QPointer(this)](const WindowInformation &information) {
        if (!self)
            return;
        // On an error, or without a screen, the geometry stays zero and no shape is entered from
        // here.
        if (!information.error.isEmpty()) {
            consoleLine(QStringLiteral("window information failed: ") + information.error);
            return;
        }
        if (!information.screen)
            return;
        // Dividing by 1.1 makes the tall frames, 1.1 units high, fill the visible height exactly:
        // a height of 1100 gives a unit of 1000, a control strip 271 wide, a dashboard 1000 wide
        // and a start square of 50.
        self->m_heightUnit = information.screen->visibleFrame.height() / 1.1;
        self->m_screenWidth = information.screen->visibleFrame.width();
        self->m_scaleFactor = information.screen->scaleFactor;
        // Announced before the mode changes, so views reacting to the new state already read the
        // real sizes.
        emit self->windowInformationArrived();
        self->toControlling();
    });
}

QRectF WindowsSizeController::startingFrame() const
{
    const double u = m_heightUnit;
    return {m_screenWidth - u / 20, u / 2, u / 20, u / 20};
}

QRectF WindowsSizeController::controllingFrame() const
{
    const double u = m_heightUnit;
    return {m_screenWidth - 0.271 * u, 0, 0.271 * u, 1.1 * u};
}

QRectF WindowsSizeController::detailingFrame() const
{
    const double u = m_heightUnit;
    return {m_screenWidth - u, 0, u, 1.1 * u};
}

void WindowsSizeController::toStarting()
{
    enterMode(startingFrame(), OnStart);
}

void WindowsSizeController::toControlling()
{
    enterMode(controllingFrame(), OnControlling);
}

void WindowsSizeController::toDetailing()
{
    // Shares its state with the control strip, so going from one to the other resizes the window
    // without emitting currentWindowsStateChanged.
    enterMode(detailingFrame(), OnControlling);
}

void WindowsSizeController::toStartingAfter(int milliseconds)
{
    // Passing `this` as context drops the call if the controller is destroyed first. A pending
    // pause is not cancelled by a later one; both run.
    QTimer::singleShot(milliseconds, this, &WindowsSizeController::toStarting);
}

void WindowsSizeController::toControllingAfter(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, &WindowsSizeController::toControlling);
}

void WindowsSizeController::raiseWindow()
{
    m_plugin.raiseWindow();
}

void WindowsSizeController::enterMode(const QRectF &frame, const QString &state)
{
    // The frame is sent first and not waited for; the state is assigned whatever becomes of it.
    m_plugin.setWindowFrame(frame, [](const QString &error) {
        if (!error.isEmpty())
            consoleLine(QStringLiteral("window frame failed: ") + error);
    });
    setCurrentWindowsState(state);
}

void WindowsSizeController::setCurrentWindowsState(const QString &state)
{
    if (m_currentWindowsState == state)
        return;
    m_currentWindowsState = state;
    emit currentWindowsStateChanged();
}

} // namespace larkboard
