// Qt Quick Test runner for the behaviour that lives only in a view (tst_*.qml in this folder):
// the views run against real controllers in a private context whose clock reads Monday
// 14 December 2026, 10:00, with no Firebase or sales service behind them.

#include "ConsoleCapture.h"
#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/MenuController.h"
#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "models/WeekNumber.h"
#include "platform/firebase/DocumentSnapshot.h"

#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

Value targetEntry(qint64 week, qint64 target)
{
    return Value::fromMap(
        {{QStringLiteral("week"), Value::fromInteger(week)},
         {QStringLiteral("target"), Value::fromInteger(target)},
         {QStringLiteral("complete"), Value::fromInteger(0)},
         {QStringLiteral("createDate"), Value::fromDateTime(QDateTime(QDate(2026, 11, 30), QTime(9, 0)))}});
}

} // namespace

/// The console lines the program wrote, for the QML tests to read (as `consoleLog`).
class ConsoleProbe : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QStringList lines() const { return m_capture.lines; }
    Q_INVOKABLE void clear() { m_capture.lines.clear(); }

private:
    ConsoleCapture m_capture;
};

/// A key held down, as the window system reports it: one press, the key's repeats, one release
/// (for the QML tests, as `keyboard`; Qt Quick Test's own key presses are never repeats).
class HeldKey : public QObject
{
    Q_OBJECT
public:
    /// Holds `key` on `item`'s window for `repeats` repeats, each a repeated press, or with
    /// `pairs` a repeated release and press as an X server sends them.
    Q_INVOKABLE void hold(QQuickItem *item, int key, int repeats, bool pairs) const
    {
        QWindow *window = item ? item->window() : nullptr;
        if (!window)
            return;
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
            QCoreApplication::sendEvent(window, &event);
        };
        send(QEvent::KeyPress, false);
        for (int i = 0; i < repeats; ++i) {
            if (pairs)
                send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    }
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_test = std::make_unique<TestContext>();
        ControllerRegistry &registry = m_test->context->registry();
        registry.obtain(std::make_unique<WindowsSizeController>(*m_test->context));
        auto &products = registry.obtain(std::make_unique<ProductItemController>(*m_test->context));
        products.setAdminCheck([] { return true; });
        registry.obtain(std::make_unique<DateTimeController>(*m_test->context));
        registry.obtain(std::make_unique<ControlPanelController>(*m_test->context));
        m_test->windowPlugin.answer({ScreenGeometry{QRectF(0, 0, 1920, 1100), 1.0}, {}});

        // Two targets of the first product: the week before this one and this one.
        const qint64 week = weekNumber(m_test->clock.current.date());
        DocumentSnapshot snapshot;
        snapshot.exists = true;
        snapshot.fields = {
            {QStringLiteral("saleData"), Value::fromInteger(100)},
            {QStringLiteral("todaySale"), Value::fromInteger(3)},
            {QStringLiteral("yesterdaySale"), Value::fromInteger(2)},
            {QStringLiteral("targetManager"), Value::fromArray({targetEntry(week - 1, 700), targetEntry(week, 900)})}};
        snapshot.updateTime = Timestamp{1'800'000'000, 0};
        products.applySnapshot(Product::Lark, snapshot);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("consoleLog"), &m_console);
        engine->rootContext()->setContextProperty(QStringLiteral("keyboard"), &m_keyboard);
    }

    void cleanupTestCase() { m_test.reset(); }

private:
    ConsoleProbe m_console;
    HeldKey m_keyboard;
    std::unique_ptr<TestContext> m_test;
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)
#include "tst_views.moc"
