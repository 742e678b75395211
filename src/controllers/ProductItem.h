#pragma once

#include "ProductFigures.h"
#include "StaleMark.h"
#include "TargetList.h"
#include "TargetListWriter.h"
#include "platform/firebase/DocumentSnapshot.h"
#include "platform/firebase/FirestoreService.h"
#include "runtime/Controller.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;
class Clock;
class LastFigures;
class WindowsSizeController;

/// The two monitored products, in the order their figures are kept.
enum class Product { Lark, LarkS };

/// The live figures of the products Lark and LarkS, derived from one Firestore document each,
/// and the two operations that change a product's weekly targets in that document. Each product's
/// figures live in its own ProductFigures object (lark, larkS, or figures(name) for a view that
/// shows one product); the paired properties below (saleDataLark, larkCompare, ...) read them.
///
/// Subscriptions: one per product document while signed in. onStartListner starts the missing
/// ones (a second call only logs); stopListeners, called when the user signs out, cancels them
/// and keeps the figures as they are. A product whose subscription has not been live for a
/// few seconds has its figures marked stale (StaleMark) until it is live again.
///
/// Last known figures: every live document is kept on this machine for its account
/// (LastFigures); a start that cannot sign in at once shows the kept ones, marked not live, until
/// the first live snapshot replaces them. They are deleted when the account is forgotten, when
/// another account signs in and when the server refuses the account's read.
///
/// Target writes replace the `targetManager` array only if the document is still at the update
/// time of the snapshot the list came from; otherwise the document is read afresh and the same
/// intent applied again, a bounded number of times, so an entry written meanwhile by someone
/// else is never lost (TargetListWriter). Before any write, the administrator check
/// (setAdminCheck) must pass.
class ProductItemController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ProductFigures *lark READ lark CONSTANT)
    Q_PROPERTY(ProductFigures *larkS READ larkS CONSTANT)
    // 64-bit counts reach QML as numbers: exact up to 2^53, far beyond any sales figure.
    Q_PROPERTY(qint64 saleDataLark READ saleDataLark NOTIFY saleDataLarkChanged)
    Q_PROPERTY(qint64 larkCompare READ larkCompare NOTIFY larkCompareChanged)
    Q_PROPERTY(bool larkIsUp READ larkIsUp NOTIFY larkIsUpChanged)
    Q_PROPERTY(QVariantList larkTargetsList READ larkTargetsList NOTIFY larkTargetsListChanged)
    Q_PROPERTY(qint64 larkTarget READ larkTarget NOTIFY larkTargetChanged)
    Q_PROPERTY(double percentLark READ percentLark NOTIFY percentLarkChanged)
    Q_PROPERTY(qint64 saleDataLarkS READ saleDataLarkS NOTIFY saleDataLarkSChanged)
    Q_PROPERTY(qint64 larkSCompare READ larkSCompare NOTIFY larkSCompareChanged)
    Q_PROPERTY(bool larkSIsUp READ larkSIsUp NOTIFY larkSIsUpChanged)
    Q_PROPERTY(QVariantList larkSTargetsList READ larkSTargetsList NOTIFY larkSTargetsListChanged)
    Q_PROPERTY(qint64 larkSTarget READ larkSTarget NOTIFY larkSTargetChanged)
    Q_PROPERTY(double percentLarkS READ percentLarkS NOTIFY percentLarkSChanged)

public:
    static inline const QString LarkName = QStringLiteral("Lark");
    static inline const QString LarkSName = QStringLiteral("LarkS");
    static inline const QString AlreadySetMessage = QStringLiteral("Target đã được đặt!");
    /// The notice's title when the server refuses a target write or it cannot be made.
    static inline const QString TargetNotSavedTitle = QStringLiteral("Không lưu được target");

    explicit ProductItemController(AppContext &context);
    ~ProductItemController() override;

    static ProductItemController *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] ProductFigures *lark() const { return m_state[0].figures; }
    [[nodiscard]] ProductFigures *larkS() const { return m_state[1].figures; }
    /// The figures a view that shows the product `productName` reads: "Lark" is the first
    /// product and any other name the second.
    [[nodiscard]] Q_INVOKABLE larkboard::ProductFigures *figures(const QString &productName) const;

    /// Subscribes to whichever product document has no live subscription; logs "onstart listener".
    Q_INVOKABLE void onStartListner();
    /// Cancels both subscriptions; the figures keep their last values (kept ones stay marked).
    void stopListeners();

    /// Reads the figures kept for the account signed in as `email`; whether there are any.
    bool loadLastFigures(const QString &email);
    /// Shows the figures loadLastFigures read, marked not live; whether any are shown.
    bool showLastFigures();
    /// Takes kept figures off the views (back to the initial values) and forgets those read.
    void dropLastFigures();
    /// The account `email` (user id from the Firebase client) is signed in: its documents are
    /// kept from now on, and every other account's kept files are deleted.
    void followAccount(const QString &email);
    /// The account is forgotten: every kept file is deleted and kept figures leave the views.
    void forgetLastFigures();
    [[nodiscard]] int activeSubscriptionCount() const;

    /// Answers whether the signed-in user is an administrator; without one, nothing is written.
    void setAdminCheck(std::function<bool()> isAdministrator);

    /// The entry the add form makes of its quantity text (a TargetEntry), or undefined when
    /// the text is empty or not a 64-bit count.
    Q_INVOKABLE QVariant newTargetEntry(const QString &quantityText) const;
    /// Appends `entry` (a TargetEntry) as this week's target of the product, unless it has one.
    Q_INVOKABLE void onCreateNewTarget(const QString &productName, const QVariant &entry);
    void onCreateNewTarget(const QString &productName, const TargetEntry &entry);
    /// Removes the entry at `position` (0-based) of the product's target list.
    Q_INVOKABLE void onDeleteTarget(const QString &productName, int position);

    /// The week number of today, as the add form and the targets of this week use it.
    [[nodiscard]] Q_INVOKABLE int currentWeekNumber() const;

    /// The snapshot handler of one product; subscriptions call it for every event.
    void applySnapshot(Product product, const DocumentSnapshot &snapshot);

    [[nodiscard]] qint64 saleDataLark() const { return lark()->total(); }
    [[nodiscard]] qint64 larkCompare() const { return lark()->compare(); }
    [[nodiscard]] bool larkIsUp() const { return lark()->isUp(); }
    [[nodiscard]] QVariantList larkTargetsList() const { return lark()->targetRows(); }
    [[nodiscard]] qint64 larkTarget() const { return lark()->target(); }
    [[nodiscard]] double percentLark() const { return lark()->share(); }
    [[nodiscard]] qint64 saleDataLarkS() const { return larkS()->total(); }
    [[nodiscard]] qint64 larkSCompare() const { return larkS()->compare(); }
    [[nodiscard]] bool larkSIsUp() const { return larkS()->isUp(); }
    [[nodiscard]] QVariantList larkSTargetsList() const { return larkS()->targetRows(); }
    [[nodiscard]] qint64 larkSTarget() const { return larkS()->target(); }
    [[nodiscard]] double percentLarkS() const { return larkS()->share(); }

    /// The product's target list exactly as the last snapshot held it.
    [[nodiscard]] const ValueList &targets(Product product) const;

signals:
    /// Asks the root view to show an AlertPanel with this message and width.
    void alertRequested(const QString &message, double width);

    void saleDataLarkChanged();
    void larkCompareChanged();
    void larkIsUpChanged();
    void larkTargetsListChanged();
    void larkTargetChanged();
    void percentLarkChanged();
    void saleDataLarkSChanged();
    void larkSCompareChanged();
    void larkSIsUpChanged();
    void larkSTargetsListChanged();
    void larkSTargetChanged();
    void percentLarkSChanged();
    /// A product's snapshot has been applied to its figures, whether or not any figure changed.
    void snapshotApplied();
    /// Kept figures have been put on the cards (showLastFigures).
    void lastFiguresApplied();

private:
    struct ProductState
    {
        QString collection;
        QString documentId;
        std::optional<FirestoreService::SubscriptionId> subscription;
        /// What the views read; a child of the controller.
        ProductFigures *figures = nullptr;
        /// Marks the figures stale while the subscription is not live; a child of the controller.
        StaleMark *staleMark = nullptr;
        ValueList targets;
        /// Update time of the snapshot `targets` came from: the precondition of the next write.
        Timestamp targetsUpdateTime;
        /// The figures shown come from the kept document, not from a live snapshot.
        bool fromCache = false;
    };

    [[nodiscard]] static Product productNamed(const QString &name);
    [[nodiscard]] ProductState &state(Product product) { return m_state[static_cast<size_t>(product)]; }
    /// The product's figures and targets back to nothing: no document, or none of this account's.
    static void clearFigures(ProductState &productState);
    void subscribe(Product product);
    /// The figures of a live snapshot, or of a kept document (no console line, the day of the
    /// trend said when it is not today's).
    void applyDocument(Product product, const DocumentSnapshot &snapshot, bool live);
    [[nodiscard]] static QString documentKey(const ProductState &productState);
    void writeTargets(Product product, const ValueList &list, TargetListWriter::Rebuild rebuild);
    [[nodiscard]] bool mayWrite() const;

    AppContext &m_context;
    WindowsSizeController &m_window;
    std::array<ProductState, 2> m_state;
    std::function<bool()> m_isAdministrator;
    /// Present when there is a Firestore client to write to.
    TargetListWriter *m_writer = nullptr;
    /// Present when there is a cache folder.
    LastFigures *m_lastFigures = nullptr;
    /// What loadLastFigures read, by document key.
    QMap<QString, DocumentSnapshot> m_loaded;
    /// The signed-in account whose documents are kept.
    QString m_accountEmail;
    /// The account whose kept documents m_loaded holds.
    QString m_loadedEmail;
};

} // namespace larkboard
