#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QScreen;
class QWindow;

namespace larkboard {

/// The screen that holds the window: its visible frame (the usable area without the desktop's
/// panels) in physical pixels and its scale factor.
struct ScreenGeometry
{
    QRectF visibleFrame;
    double scaleFactor = 1.0;
};

/// Answer to a request for the window information: a screen, no screen, or an error.
struct WindowInformation
{
    std::optional<ScreenGeometry> screen;
    QString error;
};

/// The desktop side of the window: reads the screen's geometry and applies window frames, both in
/// the screen's physical pixels; a frame is measured from the screen's own top-left corner. Both requests answer later,
/// on the event loop, in the order they were sent.
class WindowPlugin : public QObject
{
    Q_OBJECT
public:
    using InformationReply = std::function<void(const WindowInformation &)>;
    /// Called with an empty text when the frame was applied, else with the reason it was not.
    using FrameReply = std::function<void(const QString &error)>;

    using QObject::QObject;

    virtual void requestWindowInformation(InformationReply reply) = 0;
    virtual void setWindowFrame(const QRectF &frame, FrameReply reply) = 0;
    /// Brings the window to the front and asks for the keyboard focus for it (a click on one of
    /// the program's notices). Without a window to raise, nothing happens.
    virtual void raiseWindow() { }
};

/// The real plugin over QScreen and QWindow. Qt speaks logical pixels (physical ones divided by the
/// screen's device pixel ratio); the plugin converts at its edge, so that the controller's frames
/// and the views' lengths (divided by the scale factor) fill the same physical area at any scale.
/// Frames asked for before the window exists are held and the latest is applied when the window
/// is attached, before it is first shown.
class ScreenWindowPlugin final : public WindowPlugin
{
    Q_OBJECT
public:
    using WindowPlugin::WindowPlugin;

    void requestWindowInformation(InformationReply reply) override;
    void setWindowFrame(const QRectF &frame, FrameReply reply) override;
    void raiseWindow() override;

    /// The screen whose right edge the window takes: an output name (such as HDMI-1), or "primary"
    /// or empty for the primary screen. A name no screen has falls back to the primary screen,
    /// saying so once on standard error. The choice holds for the whole run.
    void chooseScreen(const QString &name);
    /// Gives the plugin the program's window, on the chosen screen; applies the pending frame, if any.
    void attachWindow(QWindow *window);
    /// Shows the attached window once it has a real frame, so that it never appears as the
    /// one-pixel window of a screen not known yet. A desktop that reports no screen gets the
    /// window shown anyway once its (empty) information has been answered.
    void showWhenPlaced();

    /// A rectangle in logical pixels as the screen's physical pixels see it.
    [[nodiscard]] static QRectF toPhysical(const QRectF &logical, double scale);
    /// The whole logical-pixel geometry to give QWindow for a frame in physical pixels: the one
    /// whose physical edges, as Qt rounds them at this scale, come nearest the frame's, its right
    /// and bottom edges first, so that a strip stays flush with the screen's edge at fractional
    /// scales too. A window has at least one pixel.
    [[nodiscard]] static QRect toWindowRect(const QRectF &physicalFrame, double scale);

private:
    void apply(const QRectF &frame);
    [[nodiscard]] double scaleOfWindow() const;

    void showNow();
    [[nodiscard]] QScreen *screen() const;

    QPointer<QWindow> m_window;
    QPointer<QScreen> m_screen;
    std::optional<QRectF> m_pendingFrame;
    bool m_placed = false;
    bool m_showPending = false;
};

} // namespace larkboard
