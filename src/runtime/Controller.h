#pragma once

#include <QObject>

namespace larkboard {

/// Base of every long-lived controller: an object of observable values with a start hook that the
/// registry runs once, when the instance is first registered.
class Controller : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Runs once, synchronously, when the registry registers this instance; never for an instance
    /// the registry drops.
    virtual void onInit() { }
};

} // namespace larkboard
