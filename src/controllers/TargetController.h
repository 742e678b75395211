#pragma once

#include "runtime/Controller.h"

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;

/// Whether the target manager's add form is open; one flag shared by both products' panels.
class TargetController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAddTarget READ isAddTarget WRITE setIsAddTarget NOTIFY isAddTargetChanged)

public:
    explicit TargetController(AppContext &context);

    static TargetController *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool isAddTarget() const { return m_isAddTarget; }
    void setIsAddTarget(bool open);

signals:
    void isAddTargetChanged();

private:
    bool m_isAddTarget = false;
};

} // namespace larkboard
