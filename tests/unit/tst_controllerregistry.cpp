/*
 * Exercises a ControllerRegistry through obtain, lookup and tryLookup, using small probe
 * controllers that append to one shared event list, so that starts and destructions can be
 * compared as text in the order they happened. Offers are passed as unique_ptr and references come
 * back, which lets a case compare addresses to tell whether two calls gave the same instance. The
 * later cases take the registry from a TestContext and read its window plugin's request counter to
 * see whether a controller was started again. The last case builds its controller directly,
 * without obtaining it from a registry.
 */
#include "TestContext.h"
#include "app/MainReferences.h"
#include "runtime/ControllerRegistry.h"

#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

/// Records its own start and destruction so the test can see what the registry did with it.
class ProbeController : public Controller
{
    Q_OBJECT
public:
    explicit ProbeController(QStringList &events, QString name)
        : m_events(events)
        , m_name(std::move(name))
    {
    }
    // Writes through the reference during destruction, so the event list must outlive every probe.
    ~ProbeController() override { m_events << m_name + QStringLiteral(" destroyed"); }
    void onInit() override { m_events << m_name + QStringLiteral(" started"); }

private:
    QStringList &m_events;
    QString m_name;
};

/// Obtains a ProbeController while it is being started, as a controller's start hook may.
class NestingController : public Controller
{
    Q_OBJECT
public:
    NestingController(ControllerRegistry &registry, QStringList &events)
        : m_registry(registry)
        , m_events(events)
    {
    }
    // Runs while the registry is still inside obtain for this controller, so obtain must cope with
    // a nested call that adds another entry.
    void onInit() override { m_registry.obtain(std::make_unique<ProbeController>(m_events, QStringLiteral("inner"))); }

private:
    ControllerRegistry &m_registry;
    QStringList &m_events;
};

} // namespace

class TestControllerRegistry : public QObject
{
    Q_OBJECT

private slots:
    void obtainRegistersStartsOnceAndDropsLaterOffers()
    {
        // Declared before the registry and therefore destroyed after it: a probe destroyed along
        // with the registry still appends to this list.
        QStringList events;
        ControllerRegistry registry;
        ProbeController &first = registry.obtain(std::make_unique<ProbeController>(events, QStringLiteral("first")));
        QCOMPARE(events, QStringList{QStringLiteral("first started")});

        // The probe offered here is fully constructed before obtain sees that the type is taken,
        // so dropping it leaves a "destroyed" event but no "started" one.
        ProbeController &again = registry.obtain(std::make_unique<ProbeController>(events, QStringLiteral("second")));
        QCOMPARE(&again, &first);
        // The second offer was never started and is gone already.
        QCOMPARE(events, (QStringList{QStringLiteral("first started"), QStringLiteral("second destroyed")}));
        QCOMPARE(&registry.lookup<ProbeController>(), &first);
    }

    void lookupOfMissingTypeNamesIt()
    {
        ControllerRegistry registry;
        // A missing type is an ordinary result for tryLookup, which gives something that tests
        // false, while lookup throws a RegistryError for the same type.
        QVERIFY(!registry.tryLookup<WindowsSizeController>());
        try {
            (void)registry.lookup<WindowsSizeController>();
            QFAIL("lookup of an unregistered type returned");
        } catch (const RegistryError &error) {
            QVERIFY2(QByteArray(error.what()).contains("WindowsSizeController"), error.what());
        }
    }

    void startHookMayObtainOtherControllers()
    {
        QStringList events;
        ControllerRegistry registry;
        registry.obtain(std::make_unique<NestingController>(registry, events));
        QCOMPARE(events, QStringList{QStringLiteral("inner started")});
        // The outer controller comes first although the inner one was obtained during its start,
        // so registration happens before the start hook is called. The names carry no namespace.
        QCOMPARE(registry.registrationOrder(),
                 (QStringList{QStringLiteral("NestingController"), QStringLiteral("ProbeController")}));
    }

    void secondWindowControllerSendsNoRequest()
    {
        TestContext test;
        ControllerRegistry &registry = test.context->registry();
        WindowsSizeController &first = registry.obtain(std::make_unique<WindowsSizeController>(*test.context));
        QCOMPARE(test.windowPlugin.informationRequests, 1);
        // This argument runs the constructor a second time, yet the counter stays at 1: the
        // request belongs to the start, not to construction.
        WindowsSizeController &second = registry.obtain(std::make_unique<WindowsSizeController>(*test.context));
        QCOMPARE(&second, &first);
        QCOMPARE(test.windowPlugin.informationRequests, 1);
    }

    void referencesDenoteTheRegisteredInstance()
    {
        TestContext test;
        // Two separate reference objects share one context, so a value set through one must be
        // readable through the other.
        MainReferences mainModule(*test.context);
        MainReferences otherModule(*test.context);
        mainModule.controlPanelController().setCurrentMenu(QStringLiteral("LarkS"));
        QCOMPARE(otherModule.controlPanelController().currentMenu(), QStringLiteral("LarkS"));
        QCOMPARE(&otherModule._menuController(), &mainModule._menuController());
        QCOMPARE(&test.context->registry().lookup<ControlPanelController>(), &mainModule.controlPanelController());
        // Only the first use obtains; later uses neither construct nor ask the plugin again.
        QCOMPARE(test.windowPlugin.informationRequests, 1);
    }

    void controlPanelStartsWithNoPanelAndNotifiesOnlyOnChange()
    {
        TestContext test;
        ControlPanelController panel(*test.context);
        QCOMPARE(panel.currentMenu(), QStringLiteral("none"));
        QSignalSpy changed(&panel, &ControlPanelController::currentMenuChanged);
        // Of the three calls, "none" to "Lark" notifies, "Lark" to "Lark" does not, and "Lark"
        // back to "none" does, which makes 2 signals.
        panel.setCurrentMenu(QStringLiteral("Lark"));
        panel.setCurrentMenu(QStringLiteral("Lark"));
        panel.setCurrentMenu(QStringLiteral("none"));
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestControllerRegistry)
#include "tst_controllerregistry.moc"
