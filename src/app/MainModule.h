#pragma once

#include "controllers/LoginController.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

/// The views' way to the registered login controller: `LoginController` itself is a type the
/// sign-in view and the user bar construct privately, so the registered one is reached here.
class MainModule : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Main)
    QML_SINGLETON
    Q_PROPERTY(larkboard::LoginController *loginController READ loginController CONSTANT)
public:
    using QObject::QObject;

    static MainModule *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] LoginController *loginController() const;
};

} // namespace larkboard
