#pragma once

// Finding the items of a real view by object name, and pointing and clicking at them, for the
// tests that drive a window with QTest's mouse events.

#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace larkboard::test {

/// The first object of that name and type in the item tree below root: the items themselves,
/// including the delegates of repeaters and lists and the contents of pop-ups (which findChild
/// does not reach), and the non-visual objects the items hold.
template<typename T = QQuickItem>
T *findNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) {
        if (auto *found = qobject_cast<T *>(root))
            return found;
    }
    for (QObject *child : root->children()) {
        if (child->objectName() == name && !qobject_cast<QQuickItem *>(child)) {
            if (auto *found = qobject_cast<T *>(child))
                return found;
        }
    }
    for (QQuickItem *child : root->childItems()) {
        if (T *found = findNamed<T>(child, name))
            return found;
    }
    return nullptr;
}

/// Every item of that name below root, in tree order.
inline QList<QQuickItem *> findAllNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found.append(findAllNamed(child, name));
    return found;
}

/// The item's centre in window coordinates, where a click on it lands.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// A left click on the centre of the item of that name; fails the test when there is none.
inline void clickNamed(QQuickWindow *window, const QString &name)
{
    QQuickItem *target = findNamed(window->contentItem(), name);
    QVERIFY2(target, qPrintable(QStringLiteral("no item named ") + name));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target));
}

/// The text property of the object of that name, or a text saying it is missing.
inline QString textOf(QQuickWindow *window, const QString &name)
{
    QObject *found = findNamed<QObject>(window->contentItem(), name);
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

/// How many pixels of an area (in the picture's own pixels) have exactly this colour.
inline qint64 pixelsOfColour(const QImage &picture, const QRect &area, const QColor &colour)
{
    const QRgb wanted = colour.rgb() & 0xFFFFFF;
    const QRect inside = area.intersected(picture.rect());
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (picture.pixel(x, y) & 0xFFFFFF) == wanted ? 1 : 0;
    }
    return count;
}

/// Saves a picture of the window into LARKBOARD_SCREENSHOTS, for people to look at; nothing
/// without that folder.
inline void saveScreenshot(QQuickWindow *window, const QString &name, const QRect &area = {})
{
    const QString folder = qEnvironmentVariable("LARKBOARD_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(100);
    const QImage picture = window->grabWindow();
    QVERIFY((area.isNull() ? picture : picture.copy(area)).save(folder + u'/' + name));
}

} // namespace larkboard::test
