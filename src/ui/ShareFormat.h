#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace larkboard {

/// How the dashboard writes a share of a target: its percentage text and the fill of its bar.
class ShareFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The share times 100 with one decimal, halves rounded away from zero, then "%"; "NaN%" and
    /// "Infinity%" (or "-Infinity%") when it is not a finite number.
    [[nodiscard]] Q_INVOKABLE static QString percentText(double share);
    /// The part of a progress bar to fill: the share within 0..1, a full bar for more than 1 and
    /// for NaN, an empty one below 0.
    [[nodiscard]] Q_INVOKABLE static double barFill(double share);
};

} // namespace larkboard
