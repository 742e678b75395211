#pragma once

#include "TargetReached.h"
#include "runtime/Controller.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AccountCache;
class AppContext;
class DesktopNotifier;
class ProductFigures;
class ProductItemController;
class WindowsSizeController;

/// Tells the desktop what someone glancing away would miss: a product that reaches its weekly
/// target (once per product, week and target value, also across runs), and figures that have not
/// been live for a while (once per outage, replaced by "Đã kết nối lại" when they are again). A
/// click on a target notice opens that product's dashboard, as a click on its card does. Without
/// a notification service, nothing of this happens and nothing else changes: the strip says the
/// same itself.
class NotificationController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static inline const QString kRecordKind = QStringLiteral("notices");
    static constexpr int kRecordFormat = 1;

    explicit NotificationController(AppContext &context);
    ~NotificationController() override;
    static NotificationController *create(QQmlEngine *, QJSEngine *);

    void onInit() override;

signals:
    /// A target notice was clicked: the views open this product's dashboard.
    void dashboardRequested(const QString &productName);

private:
    void onSnapshot();
    void checkTarget(ProductFigures &figures, const QString &week);
    void onLiveChanged();
    void notifyDisconnected();
    void onAction(uint id, const QString &action);
    /// Loads the record of the signed-in account when the account changed; false while nobody
    /// is signed in.
    bool followAccount();
    void saveRecord(const QString &week);
    [[nodiscard]] QString currentWeek() const;

    AppContext &m_context;
    ProductItemController &m_products;
    WindowsSizeController &m_window;
    DesktopNotifier *m_notifier = nullptr;
    std::unique_ptr<AccountCache> m_cache;
    TargetReachedNotices m_targets;
    QString m_accountUserId;
    /// Target notices on screen, by id: the product a click opens.
    QHash<uint, QString> m_targetNotices;

    QTimer m_disconnectedFor;
    /// The "mất kết nối" notice of the present outage, once given.
    std::optional<uint> m_disconnectedNotice;
    bool m_outageNotified = false;
};

} // namespace larkboard
