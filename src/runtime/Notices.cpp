/*
 * Gives QML the notices object that the current AppContext holds and turns each show call into a
 * signal, storing nothing.
 */
#include "Notices.h"

#include "AppContext.h"

#include <QJSEngine>

namespace larkboard {

Notices::Notices(QObject *parent)
    : QObject(parent)
{
}

Notices *Notices::create(QQmlEngine *, QJSEngine *)
{
    Notices *notices = AppContext::current().services().notices;
    // Keeps the engine from deleting an object that C++ code still uses.
    QJSEngine::setObjectOwnership(notices, QJSEngine::CppOwnership);
    return notices;
}

void Notices::show(const QString &title, const QString &message, int durationMs)
{
    emit requested(title, message, durationMs);
}

} // namespace larkboard
