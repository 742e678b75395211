#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

/// Transient banners at the top of the window ("Login fail"): controllers ask, the root view shows.
/// The QML module registers it as the singleton `Notices` (app/RuntimeTypes.h).
class Notices : public QObject
{
    Q_OBJECT
public:
    // No default constructor: Qt 6.4 builds a QML singleton with one in preference to create(),
    // and that second instance is not the one the controllers announce on.
    explicit Notices(QObject *parent);

    static Notices *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void show(const QString &title, const QString &message, int durationMs);

signals:
    void requested(const QString &title, const QString &message, int durationMs);
};

} // namespace larkboard
