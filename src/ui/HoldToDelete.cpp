/*
 * Gives HoldToDelete items an accessibility interface that presents a button with one named
 * action. Constructing the first item installs a factory, through which Qt obtains the interface
 * when it is asked about such an object. Texts come from the item's attached accessibility object,
 * state and position from the item itself at each query, and a performed action returns to the
 * view as the item's signal.
 */
#include "HoldToDelete.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

namespace larkboard {

namespace {

// Qt Quick's own interface for an item is private; this one answers for a HoldToDelete alone,
// with the same place in the tree (the nearest accessible ancestor), and adds the action.
class HoldToDeleteAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit HoldToDeleteAccessible(HoldToDelete *item)
        : QAccessibleObject(item)
    {
    }

    // The cast holds because the constructor accepts nothing but a HoldToDelete.
    [[nodiscard]] HoldToDelete *item() const { return static_cast<HoldToDelete *>(object()); }

    [[nodiscard]] QWindow *window() const override { return item()->window(); }

    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        // Ancestors without an interface are passed over. If none has one, the window becomes the
        // parent, and an item outside a window has no parent at all.
        for (QQuickItem *ancestor = item()->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
            if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(ancestor))
                return found;
        }
        return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
    }

    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        const QObject *attached = attachedAccessible();
        // Without an attached object there is no name or description to report, so the text is
        // empty.
        if (!attached)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return attached->property("name").toString();
        case QAccessible::Description:
            return attached->property("description").toString();
        default:
            return {};
        }
    }

    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Button; }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        const HoldToDelete *target = item();
        state.focusable = target->activeFocusOnTab();
        state.focused = target->hasActiveFocus();
        state.invisible = !target->isVisible();
        state.offscreen = !target->isVisible();
        return state;
    }

    [[nodiscard]] QRect rect() const override
    {
        const HoldToDelete *target = item();
        if (!target->window())
            return {};
        // Mapping the whole rectangle to the scene lets scaling by ancestors count in the size.
        // Scene coordinates are relative to the window, so the corner still has to be moved to its
        // place on the screen.
        const QRectF scene = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        const QPoint topLeft = target->window()->mapToGlobal(scene.topLeft().toPoint());
        return {topLeft, scene.size().toSize()};
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the action only through this answer. The pointer must be cast to the action
        // base before it becomes a void pointer, because that base lies at another address than
        // the object's first one.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    [[nodiscard]] QStringList actionNames() const override { return {HoldToDelete::DeleteAction}; }

    void doAction(const QString &name) override
    {
        if (name == HoldToDelete::DeleteAction)
            emit item()->deleteRequested();
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The `Accessible` attached object of the item, which Qt Quick makes a child of it.
    [[nodiscard]] const QObject *attachedAccessible() const
    {
        for (const QObject *child : item()->children()) {
            // Matched by class name, as the attached type is private to Qt Quick.
            if (child->inherits("QQuickAccessibleAttached"))
                return child;
        }
        return nullptr;
    }
};

// Returns null for other objects, so that Qt goes on to ask the remaining factories.
QAccessibleInterface *holdToDeleteFactory(const QString &, QObject *object)
{
    if (auto *target = qobject_cast<HoldToDelete *>(object))
        return new HoldToDeleteAccessible(target);
    return nullptr;
}

} // namespace

HoldToDelete::HoldToDelete(QQuickItem *parent)
    : QQuickItem(parent)
{
    // The initialiser of a local static runs once, so all items share one installed factory.
    static const bool installed = [] {
        QAccessible::installFactory(holdToDeleteFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setActiveFocusOnTab(true);
}

} // namespace larkboard
