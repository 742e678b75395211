// Qt Quick Test runner for the figures at every size: the control strip, the dashboard and the
// target manager with real controllers, on a 1920x1080 screen at the scale factor that
// LARKBOARD_TEST_SCALE names (1 unless set). The tests hand the second product's document
// figures as digit strings, so that 64-bit values reach the controllers unrounded; the clock
// reads Monday 14 December 2026, 10:00, and nothing answers behind Firebase or the sales service.

#include "TestContext.h"
#include "controllers/DateTimeController.h"
#include "controllers/LoginController.h"
#include "controllers/MenuController.h"
#include "controllers/ProductItem.h"
#include "controllers/WindowsSizeController.h"
#include "platform/SecretStore.h"
#include "platform/firebase/AuthClient.h"
#include "platform/firebase/DocumentSnapshot.h"
#include "runtime/Notices.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

std::optional<qint64> readDigits(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

Value targetEntry(qint64 week, qint64 target, qint64 complete)
{
    return Value::fromMap(
        {{QStringLiteral("week"), Value::fromInteger(week)},
         {QStringLiteral("target"), Value::fromInteger(target)},
         {QStringLiteral("complete"), Value::fromInteger(complete)},
         {QStringLiteral("createDate"), Value::fromDateTime(QDateTime(QDate(2026, 12, 13), QTime(1, 0)))}});
}

} // namespace

/// Delivers documents of the second product to the product controller, as the subscription would.
class FigureDocuments : public QObject
{
    Q_OBJECT
public:
    explicit FigureDocuments(ProductItemController &products)
        : m_products(products)
    {
    }

    /// A LarkS document with the total, today's sales `difference` above yesterday's 0, and two
    /// target entries: this week's with `target`, and one whose week, target and completion are
    /// all `target`. False when a text is not a 64-bit count.
    Q_INVOKABLE bool show(const QString &total, const QString &difference, const QString &target)
    {
        const auto sold = readDigits(total);
        const auto today = readDigits(difference);
        const auto weekly = readDigits(target);
        if (!sold || !today || !weekly)
            return false;
        DocumentSnapshot snapshot;
        snapshot.exists = true;
        snapshot.fields = {{QStringLiteral("saleData"), Value::fromInteger(*sold)},
                           {QStringLiteral("todaySale"), Value::fromInteger(*today)},
                           {QStringLiteral("yesterdaySale"), Value::fromInteger(0)},
                           {QStringLiteral("targetManager"),
                            Value::fromArray({targetEntry(m_products.currentWeekNumber(), *weekly, 0),
                                              targetEntry(*weekly, *weekly, *weekly)})}};
        snapshot.updateTime = Timestamp{1'800'000'000, ++m_version};
        m_products.applySnapshot(Product::LarkS, snapshot);
        return true;
    }

private:
    ProductItemController &m_products;
    int m_version = 0;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_test = std::make_unique<TestContext>();
        // The user bar and the dashboard ask for the login controller, which needs these; no
        // sign-in happens here.
        m_auth = std::make_unique<AuthClient>(m_test->network);
        m_secrets = std::make_unique<SecretStore>();
        m_notices = std::make_unique<Notices>(nullptr);
        PlatformServices &services = m_test->context->services();
        services.auth = m_auth.get();
        services.secrets = m_secrets.get();
        services.notices = m_notices.get();

        ControllerRegistry &registry = m_test->context->registry();
        registry.obtain(std::make_unique<LoginController>(*m_test->context));
        auto &products = registry.lookup<ProductItemController>();
        registry.obtain(std::make_unique<DateTimeController>(*m_test->context));
        registry.obtain(std::make_unique<ControlPanelController>(*m_test->context));
        const double scale = qEnvironmentVariableIsSet("LARKBOARD_TEST_SCALE")
            ? qEnvironmentVariable("LARKBOARD_TEST_SCALE").toDouble()
            : 1.0;
        m_test->windowPlugin.answer({ScreenGeometry{QRectF(0, 0, 1920, 1080), scale}, {}});
        m_documents = std::make_unique<FigureDocuments>(products);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("figureDocuments"), m_documents.get());
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                  qEnvironmentVariable("LARKBOARD_SCREENSHOTS"));
    }

    void cleanupTestCase()
    {
        m_documents.reset();
        m_test.reset();
    }

private:
    std::unique_ptr<TestContext> m_test;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<FigureDocuments> m_documents;
};

QUICK_TEST_MAIN_WITH_SETUP(largefigures, Setup)
#include "tst_largefigures.moc"
