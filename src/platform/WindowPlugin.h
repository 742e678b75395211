#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace larkboard {

/// The screen that holds the window: its visible frame (the usable area without the desktop's
/// panels) and its scale factor.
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

/// The desktop side of the window: reads the screen's geometry and applies window frames.
/// Both requests answer later, on the event loop, in the order they were sent.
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
};

/// The real plugin over QScreen and QWindow. Frames asked for before the window exists are held
/// and the latest is applied when the window is attached, before it is first shown.
class ScreenWindowPlugin final : public WindowPlugin
{
    Q_OBJECT
public:
    using WindowPlugin::WindowPlugin;

    void requestWindowInformation(InformationReply reply) override;
    void setWindowFrame(const QRectF &frame, FrameReply reply) override;

    /// Gives the plugin the program's window; applies the pending frame, if any.
    void attachWindow(QWindow *window);
    /// Shows the attached window once it has a real frame, so that it never appears as the
    /// one-pixel window of a screen not known yet. A desktop that reports no screen gets the
    /// window shown anyway once its (empty) information has been answered.
    void showWhenPlaced();

    /// The whole-pixel geometry a frame becomes on the window system.
    [[nodiscard]] static QRect toWindowRect(const QRectF &frame);

private:
    void apply(const QRectF &frame);

    void showNow();

    QPointer<QWindow> m_window;
    std::optional<QRectF> m_pendingFrame;
    bool m_placed = false;
    bool m_showPending = false;
};

} // namespace larkboard
