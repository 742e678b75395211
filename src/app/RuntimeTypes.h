#pragma once

#include "runtime/Notices.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace larkboard {

/// The run's types that views use, registered in the QML module: they live in a library below
/// the controllers, which knows nothing of QML.
struct NoticesForQml
{
    Q_GADGET
    QML_FOREIGN(larkboard::Notices)
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
};

} // namespace larkboard
