/*
 * Declares a QML singleton that carries one string, the open panel's name, as a property that
 * views read, write and are notified of.
 */
#pragma once

#include "runtime/Controller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;

/// Which product panel is open: "none", "Lark" or "LarkS".
class ControlPanelController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentMenu READ currentMenu WRITE setCurrentMenu NOTIFY currentMenuChanged)

public:
    // Also the value m_currentMenu starts with, so no panel is open until something calls
    // setCurrentMenu.
    static inline const QString None = QStringLiteral("none");

    explicit ControlPanelController(AppContext &context);

    static ControlPanelController *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QString currentMenu() const { return m_currentMenu; }
    void setCurrentMenu(const QString &menu);

signals:
    void currentMenuChanged();

private:
    QString m_currentMenu = None;
};

} // namespace larkboard
