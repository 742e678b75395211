/*
 * Turns changes in the product figures into desktop notices about reached targets and lost
 * connections. Each snapshot first goes through followAccount, which loads the account's record of
 * notices given, and then through checkTarget for both products, which stores the record and shows
 * the notice. Changes of the stale mark start or stop a single-shot timer, and its timeout is what
 * announces an outage. The notifier hands back notice ids through callbacks; they let a later
 * notice replace an earlier one and let a click find its product.
 */
#include "NotificationController.h"

#include "ProductFigures.h"
#include "ProductItem.h"
#include "WindowsSizeController.h"
#include "models/WeekNumber.h"
#include "platform/AccountCache.h"
#include "platform/Clock.h"
#include "platform/DesktopNotifications.h"
#include "platform/Logging.h"
#include "platform/firebase/AuthClient.h"
#include "runtime/AppContext.h"

#include <QJsonArray>
#include <QPointer>

namespace larkboard {

namespace {

const QString kGivenKey = QStringLiteral("targetReached");

QString timeText(const QDateTime &moment, const QDateTime &now)
{
    // Only the local date decides the form: 23:50 on 6 December reads "23:50" at 23:55 that
    // evening, but "23:50 06/12" at 00:10 the next day.
    const QDateTime local = moment.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("HH:mm dd/MM"));
}

} // namespace

NotificationController::NotificationController(AppContext &context)
    : m_context(context)
    , m_products(context.registry().lookup<ProductItemController>())
    , m_window(context.registry().lookup<WindowsSizeController>())
    , m_notifier(context.services().notifier)
{
    m_disconnectedFor.setSingleShot(true);
    m_disconnectedFor.setInterval(context.services().settings.disconnectedNoticeDelay);
    connect(&m_disconnectedFor, &QTimer::timeout, this, &NotificationController::notifyDisconnected);
    // Without a cache folder m_cache stays null, and the notices given are remembered in m_targets
    // alone, until the account changes or the program ends.
    if (!context.services().cacheFolder.isEmpty())
        m_cache = std::make_unique<AccountCache>(context.services().cacheFolder);
}

NotificationController::~NotificationController() = default;

NotificationController *NotificationController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<NotificationController>();
}

void NotificationController::onInit()
{
    // With no notifier none of the signals below is connected, which is why the handlers can use
    // m_notifier without checking it.
    if (!m_notifier)
        return;
    connect(&m_products, &ProductItemController::snapshotApplied, this, &NotificationController::onSnapshot);
    for (const QString &name : {QStringLiteral("Lark"), QStringLiteral("LarkS")})
        connect(m_products.figures(name), &ProductFigures::staleChanged, this, &NotificationController::onLiveChanged);
    connect(m_notifier, &DesktopNotifier::actionInvoked, this, &NotificationController::onAction);
}

QString NotificationController::currentWeek() const
{
    const QDate today = m_context.services().clock->now().date();
    return QStringLiteral("%1-%2").arg(today.year()).arg(weekNumber(today));
}

bool NotificationController::followAccount()
{
    const AuthClient *auth = m_context.services().auth;
    const QString userId = auth ? auth->userId() : QString();
    if (userId.isEmpty())
        return false;
    // Signing out leaves m_accountUserId as it was, so the same user signing in again goes on with
    // the m_targets in memory.
    if (userId == m_accountUserId)
        return true;
    // Another account: what this one was told is in its own record.
    m_accountUserId = userId;
    // Cleared before the read, so an account without a readable record starts empty and not with
    // the previous account's keys.
    m_targets.clear();
    if (m_cache) {
        const AccountCache::Account account{m_context.services().settings.projectId, userId};
        if (const auto record = m_cache->read(kRecordKind, account, kRecordFormat)) {
            QStringList keys;
            for (const auto &key : record->value(kGivenKey).toArray())
                keys.append(key.toString());
            m_targets.restore(keys);
        }
    }
    return true;
}

void NotificationController::onSnapshot()
{
    if (!m_context.services().settings.notifyTargetReached || !followAccount())
        return;
    const QString week = currentWeek();
    for (const QString &name : {QStringLiteral("Lark"), QStringLiteral("LarkS")})
        checkTarget(*m_products.figures(name), week);
}

void NotificationController::checkTarget(ProductFigures &figures, const QString &week)
{
    if (!m_targets.observe(figures.productName(), week, figures.target(), figures.share()))
        return;
    // Stored before the notice is shown, so a run that ends in between does not announce the same
    // target again.
    saveRecord(week);
    DesktopNotice notice;
    notice.summary = QStringLiteral("%1 đạt target tuần %2").arg(figures.productName(), figures.targetText());
    notice.body = QStringLiteral("Tổng sức bán %1 / target %2").arg(figures.totalText(), figures.targetText());
    notice.clickable = true;
    // A newer notice about the same product takes the older one's place.
    const QString product = figures.productName();
    // Looks the id up by product; 0 means that there is no earlier notice to replace.
    notice.replaces = m_targetNotices.key(product, 0);
    // The answer may come after this controller is gone, hence the QPointer. Without an id the
    // table stays as it is.
    m_notifier->show(notice, [self = QPointer(this), product](std::optional<uint> id) {
        if (!self || !id)
            return;
        // Keeps one id per product, so the reverse lookup above has a single match and the id of a
        // replaced notice opens nothing.
        self->m_targetNotices.removeIf([&product](const auto &entry) { return entry.value() == product; });
        self->m_targetNotices.insert(*id, product);
    });
}

void NotificationController::saveRecord(const QString &week)
{
    if (!m_cache)
        return;
    m_targets.keepOnlyWeek(week);
    QJsonArray keys;
    for (const QString &key : m_targets.given())
        keys.append(key);
    const AccountCache::Account account{m_context.services().settings.projectId, m_accountUserId};
    // A failed write is only logged. The keys stay in memory, so the notice can repeat after a
    // restart but not at the next snapshot.
    if (const auto error = m_cache->write(kRecordKind, account, kRecordFormat, {{kGivenKey, keys}}))
        qCWarning(lcProduct).noquote() << "cannot keep the notices given:" << *error;
}

void NotificationController::onLiveChanged()
{
    if (!m_context.services().settings.notifyConnection)
        return;
    bool disconnected = false;
    // One disconnected product is enough for an outage, so it ends only when neither is
    // disconnected.
    for (const QString &name : {QStringLiteral("Lark"), QStringLiteral("LarkS")})
        disconnected = disconnected || m_products.figures(name)->disconnected();
    if (disconnected) {
        // The outage is timed from its start, not from its latest change.
        if (!m_disconnectedFor.isActive() && !m_outageNotified)
            m_disconnectedFor.start();
        return;
    }
    // An outage that ends before the timer fires passes silently: m_outageNotified is still false,
    // and the method returns below.
    m_disconnectedFor.stop();
    const bool wasNotified = m_outageNotified;
    // Cleared before the sign-in check, so the next outage can be announced even if this one ended
    // while signed out.
    m_outageNotified = false;
    if (!wasNotified)
        return;
    // Signed out meanwhile: the figures are nobody's, and there is nothing to reconnect to.
    const AuthClient *auth = m_context.services().auth;
    if (!auth || !auth->isSignedIn()) {
        m_disconnectedNotice.reset();
        return;
    }
    DesktopNotice notice;
    notice.summary = QStringLiteral("Đã kết nối lại");
    notice.body = QStringLiteral("Số liệu trực tiếp từ %1")
                      .arg(timeText(m_context.services().clock->now(), m_context.services().clock->now()));
    notice.urgency = DesktopNotice::Urgency::Low;
    // Takes the place of the outage notice; if that one's id never arrived, 0 makes this a notice
    // of its own.
    notice.replaces = m_disconnectedNotice.value_or(0);
    m_disconnectedNotice.reset();
    m_notifier->show(notice, [](std::optional<uint>) {});
}

void NotificationController::notifyDisconnected()
{
    QDateTime lastLive;
    bool disconnected = false;
    for (const QString &name : {QStringLiteral("Lark"), QStringLiteral("LarkS")}) {
        const ProductFigures &figures = *m_products.figures(name);
        if (!figures.disconnected())
            continue;
        disconnected = true;
        // Takes the older time: with Lark last live at 10:05 and LarkS at 09:50, the notice says
        // 09:50. A product that was never live has no valid time and is passed over.
        if (figures.lastLive().isValid() && (!lastLive.isValid() || figures.lastLive() < lastLive))
            lastLive = figures.lastLive();
    }
    if (!disconnected)
        return;
    // Set before show, because the callback below drops the id unless this flag is set.
    m_outageNotified = true;
    DesktopNotice notice;
    notice.summary = QStringLiteral("Larkboard mất kết nối");
    const QDateTime now = m_context.services().clock->now();
    notice.body = lastLive.isValid() ? QStringLiteral("Số liệu lúc %1").arg(timeText(lastLive, now))
                                     : QStringLiteral("Chưa có số liệu trực tiếp");
    // An id that arrives after the outage has ended is dropped, so a later reconnection notice
    // does not try to replace this old one.
    m_notifier->show(notice, [self = QPointer(this)](std::optional<uint> id) {
        if (self && id && self->m_outageNotified)
            self->m_disconnectedNotice = *id;
    });
}

void NotificationController::onAction(uint id, const QString &action)
{
    // Connection notices are not in this table, so a click on one of them ends here.
    const auto found = m_targetNotices.constFind(id);
    if (found == m_targetNotices.cend() || action != u"default")
        return;
    const AuthClient *auth = m_context.services().auth;
    if (!auth || !auth->isSignedIn())
        return;
    m_window.raiseWindow();
    emit dashboardRequested(found.value());
}

} // namespace larkboard
