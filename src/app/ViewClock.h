#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

/// The running context's clock, handed to the engine as the module's `ViewClock` singleton: the
/// views' own types (the calendar's range) read the day from the engine that created them, so
/// that they need no way to the context.
class ViewClock final : public QObject, public Clock
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewClock(const Clock &clock, QObject *parent = nullptr);

    static ViewClock *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QDateTime now() const override { return m_clock.now(); }

private:
    const Clock &m_clock;
};

} // namespace larkboard
