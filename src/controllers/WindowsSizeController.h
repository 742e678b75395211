#pragma once

#include "runtime/Controller.h"

#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;
class WindowPlugin;

/// The window's three shapes, all anchored to the right edge of the screen: the start square, the
/// control strip and the strip widened for the dashboard. The only user of the window plugin.
class WindowsSizeController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentWindowsState READ currentWindowsState NOTIFY currentWindowsStateChanged)
    // The geometry is set once per run, when the window information arrives. It changes nothing by
    // itself; the one announcement lets views laid out before the answer take their real sizes.
    Q_PROPERTY(double heightUnit READ heightUnit NOTIFY windowInformationArrived)
    Q_PROPERTY(double screenWidth READ screenWidth NOTIFY windowInformationArrived)
    Q_PROPERTY(double scaleFactor READ scaleFactor NOTIFY windowInformationArrived)

public:
    static inline const QString Loading = QStringLiteral("Loading");
    static inline const QString OnStart = QStringLiteral("ONSTART");
    static inline const QString OnControlling = QStringLiteral("ONCONTROLLING");

    explicit WindowsSizeController(AppContext &context);

    static WindowsSizeController *create(QQmlEngine *, QJSEngine *);

    void onInit() override;

    Q_INVOKABLE void toStarting();
    Q_INVOKABLE void toControlling();
    Q_INVOKABLE void toDetailing();

    // The short pauses of user actions run here, on the registered controller, rather than in a
    // view: the view that starts one is often gone before it ends, and the pause must still end.
    Q_INVOKABLE void toStartingAfter(int milliseconds);
    Q_INVOKABLE void toControllingAfter(int milliseconds);
    /// Brings the window to the front, with the keyboard focus (a click on a notice).
    void raiseWindow();

    [[nodiscard]] QString currentWindowsState() const { return m_currentWindowsState; }
    [[nodiscard]] double heightUnit() const { return m_heightUnit; }
    [[nodiscard]] double screenWidth() const { return m_screenWidth; }
    [[nodiscard]] double scaleFactor() const { return m_scaleFactor; }

    /// The frames of the three shapes for the current geometry (all zero before it is known).
    [[nodiscard]] QRectF startingFrame() const;
    [[nodiscard]] QRectF controllingFrame() const;
    [[nodiscard]] QRectF detailingFrame() const;

signals:
    void currentWindowsStateChanged();
    void windowInformationArrived();

private:
    void enterMode(const QRectF &frame, const QString &state);
    void setCurrentWindowsState(const QString &state);

    WindowPlugin &m_plugin;
    QString m_currentWindowsState = Loading;
    double m_heightUnit = 0;
    double m_screenWidth = 0;
    double m_scaleFactor = 0;
};

} // namespace larkboard
