#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace larkboard {

/// A place in a view that deletes something on a long press: the view handles the pointer and
/// the held key, and this item adds what assistive tools need beyond what Qt Quick exposes, an
/// accessible action named after the deletion ("Xóa"). Name and description come from the
/// item's ordinary `Accessible` attached properties.
class HoldToDelete : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    /// The accessible action that deletes at once, as a long press does.
    static inline const QString DeleteAction = QStringLiteral("Xóa");

    explicit HoldToDelete(QQuickItem *parent = nullptr);

signals:
    /// An assistive tool asked for the deletion.
    void deleteRequested();
};

} // namespace larkboard
