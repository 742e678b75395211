/*
 * Watches one Firestore document per product and turns it into the figures that the views bind to.
 * onStartListner subscribes; each snapshot goes through applySnapshot and applyDocument into the
 * product's ProductFigures, whose signals are forwarded as this controller's own. Figures kept
 * from an earlier run take the same applyDocument path: loadLastFigures has to come before
 * showLastFigures, and fromCache marks them until a live snapshot or dropLastFigures ends that.
 * Target edits go the other way, through writeTargets to the writer, and leave the shown list
 * alone until a snapshot brings the stored one.
 */
#include "ProductItem.h"

#include "DocumentFigures.h"
#include "LastFigures.h"
#include "WindowsSizeController.h"
#include "models/WeekNumber.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/firebase/AuthClient.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"
#include "runtime/Notices.h"

#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace larkboard {
namespace {

// Long enough to read the reason a write was refused.
constexpr int kTargetNoticeMs = 5000;

/// The paired change signals of each product, indexed like the product states: each forwards the
/// matching signal of the product's figures.
struct Signals
{
    void (ProductItemController::*saleData)();
    void (ProductItemController::*compare)();
    void (ProductItemController::*isUp)();
    void (ProductItemController::*targetsList)();
    void (ProductItemController::*target)();
    void (ProductItemController::*percent)();
};

// The rows must stand in the numeric order of Product, because the constructor indexes them with
// the cast enum; swapped rows would announce one product's changes as the other's.
constexpr std::array<Signals, 2> ChangeSignals{{
    {&ProductItemController::saleDataLarkChanged, &ProductItemController::larkCompareChanged,
     &ProductItemController::larkIsUpChanged, &ProductItemController::larkTargetsListChanged,
     &ProductItemController::larkTargetChanged, &ProductItemController::percentLarkChanged},
    {&ProductItemController::saleDataLarkSChanged, &ProductItemController::larkSCompareChanged,
     &ProductItemController::larkSIsUpChanged, &ProductItemController::larkSTargetsListChanged,
     &ProductItemController::larkSTargetChanged, &ProductItemController::percentLarkSChanged},
}};

QString nameOf(Product product)
{
    return product == Product::Lark ? ProductItemController::LarkName : ProductItemController::LarkSName;
}

} // namespace

ProductItemController::ProductItemController(AppContext &context)
    : m_context(context)
    , m_window(context.registry().lookup<WindowsSizeController>())
{
    const Settings &settings = context.services().settings;
    state(Product::Lark).collection = QStringLiteral("LARK");
    state(Product::Lark).documentId = settings.larkDocument;
    state(Product::LarkS).collection = QStringLiteral("LARKS");
    state(Product::LarkS).documentId = settings.larkSDocument;
    for (const Product product : {Product::Lark, Product::LarkS}) {
        auto *figures = new ProductFigures(nameOf(product), this);
        // This controller is the parent and deletes the figures. Stating C++ ownership keeps the
        // QML engine's garbage collector from doing so once figures() has handed one to a view.
        QJSEngine::setObjectOwnership(figures, QJSEngine::CppOwnership);
        const Signals &forward = ChangeSignals[static_cast<size_t>(product)];
        connect(figures, &ProductFigures::totalChanged, this, forward.saleData);
        connect(figures, &ProductFigures::compareChanged, this, forward.compare);
        connect(figures, &ProductFigures::isUpChanged, this, forward.isUp);
        connect(figures, &ProductFigures::targetRowsChanged, this, forward.targetsList);
        connect(figures, &ProductFigures::targetChanged, this, forward.target);
        connect(figures, &ProductFigures::shareChanged, this, forward.percent);
        // Set here once for both products and not replaced later, so the other methods use figures
        // and staleMark without a null check.
        state(product).figures = figures;
        state(product).staleMark = new StaleMark(*figures, StaleMark::kGrace, this);
        state(product).staleMark->setClock(context.services().clock);
    }
    // Without Firestore m_writer stays null, and writeTargets reports that instead of writing.
    if (FirestoreService *firestore = context.services().firestore)
        m_writer = new TargetListWriter(*firestore, this);
    // Without a cache folder m_lastFigures stays null; the methods that use it check for that and
    // go on without kept figures.
    if (!context.services().cacheFolder.isEmpty())
        m_lastFigures = new LastFigures(AccountCache(context.services().cacheFolder), settings.projectId,
                                        settings.cacheLastFigures, this);
}

ProductItemController::~ProductItemController()
{
    // The listener callbacks capture this, so the subscriptions have to be cancelled before the
    // object goes.
    stopListeners();
}

ProductItemController *ProductItemController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<ProductItemController>();
}

ProductFigures *ProductItemController::figures(const QString &productName) const
{
    // Does not return null for an unknown name: productNamed maps everything but "Lark" to LarkS.
    return m_state[static_cast<size_t>(productNamed(productName))].figures;
}

void ProductItemController::onStartListner()
{
    consoleLine(QStringLiteral("onstart listener"));
    subscribe(Product::Lark);
    subscribe(Product::LarkS);
}

void ProductItemController::subscribe(Product product)
{
    ProductState &productState = state(product);
    // A product that is already watched is left alone, so calling onStartListner again adds no
    // second listener.
    if (productState.subscription)
        return;
    FirestoreService *firestore = m_context.services().firestore;
    if (!firestore) {
        qCWarning(lcProduct) << "no Firestore client: cannot watch" << nameOf(product);
        return;
    }
    productState.subscription = firestore->listen(
        productState.collection, productState.documentId,
        [this, product](const DocumentSnapshot &snapshot) { applySnapshot(product, snapshot); },
        [this, product](const QString &message) {
            // The subscription has ended for good; the next sign-in subscribes again.
            consoleLine(nameOf(product) + QStringLiteral(" subscription ended: ") + message);
            // While an id is held, subscribe returns at once, so without this reset the product
            // could not be watched again.
            state(product).subscription.reset();
            // The account may no longer read these figures: none of them stays on this machine.
            if (message.startsWith(QStringLiteral("PERMISSION_DENIED")))
                forgetLastFigures();
        },
        [this, product](const ListenStatus &status) { state(product).staleMark->setStatus(status); });
    // Sets the mark from the present state at once, without waiting for the first status callback.
    productState.staleMark->setStatus(firestore->status(*productState.subscription));
}

void ProductItemController::stopListeners()
{
    FirestoreService *firestore = m_context.services().firestore;
    for (ProductState &productState : m_state) {
        // The id is taken out of the state before the cancel, so a second call, such as the
        // destructor's after a sign-out, finds nothing left to cancel.
        if (const auto subscription = std::exchange(productState.subscription, std::nullopt); subscription && firestore)
            firestore->cancel(*subscription);
        // Kept figures never pass for live ones.
        if (!productState.fromCache)
            productState.staleMark->reset();
    }
}

QString ProductItemController::documentKey(const ProductState &productState)
{
    // Collection LARK and document "abc" give "LARK/abc". applySnapshot stores under this key and
    // showLastFigures looks it up, so after a change of the configured document the old figures
    // are simply not found.
    return productState.collection + u'/' + productState.documentId;
}

bool ProductItemController::loadLastFigures(const QString &email)
{
    // Only loads; nothing on screen changes until showLastFigures. The email is remembered even
    // when nothing was found, for followAccount to compare with.
    m_loaded = m_lastFigures ? m_lastFigures->load(email) : QMap<QString, DocumentSnapshot>();
    m_loadedEmail = email;
    return !m_loaded.isEmpty();
}

bool ProductItemController::showLastFigures()
{
    bool shown = false;
    for (const Product product : {Product::Lark, Product::LarkS}) {
        ProductState &productState = state(product);
        const auto kept = m_loaded.constFind(documentKey(productState));
        // A product that has had a live snapshot meanwhile keeps it.
        if (kept == m_loaded.cend() || productState.subscription)
            continue;
        // Passing false for live lets applyDocument label an earlier day's trend and keeps the
        // total off the console.
        applyDocument(product, *kept, false);
        productState.fromCache = true;
        productState.staleMark->showCached(kept->updateTime.toLocalDateTime());
        shown = true;
    }
    if (shown)
        emit lastFiguresApplied();
    return shown;
}

void ProductItemController::clearFigures(ProductState &productState)
{
    // Goes through the setters, so the views hear of each change. The values are those of a new
    // ProductFigures, with isUp true.
    ProductFigures &figures = *productState.figures;
    figures.setTotal(0);
    figures.setCompare(0);
    figures.setIsUp(true);
    productState.targets.clear();
    // Reset together with the list, since writeTargets hands both to the writer as a pair.
    productState.targetsUpdateTime = {};
    figures.setTargetRows({});
    figures.setTarget(0);
    figures.setShare(0.0);
    figures.setTrendDay(QString());
}

void ProductItemController::dropLastFigures()
{
    // Emptied as well, or a later showLastFigures would bring the dropped figures back.
    m_loaded.clear();
    for (const Product product : {Product::Lark, Product::LarkS}) {
        ProductState &productState = state(product);
        // Skips a product whose figures came from a live snapshot; only those still marked as kept
        // are cleared.
        if (!std::exchange(productState.fromCache, false))
            continue;
        clearFigures(productState);
        productState.staleMark->reset();
    }
}

void ProductItemController::followAccount(const QString &email)
{
    // Stored before the early return, because applySnapshot keeps no figures while this is empty.
    m_accountEmail = email;
    const AuthClient *auth = m_context.services().auth;
    const QString userId = auth ? auth->userId() : QString();
    if (!m_lastFigures || userId.isEmpty())
        return;
    const AccountCache::Account account{m_context.services().settings.projectId, userId};
    // Figures kept for another account are not this one's to see, even for a moment.
    if (email.compare(m_loadedEmail, Qt::CaseInsensitive) != 0)
        dropLastFigures();
    // Comes after the comparison above, so another account's figures leave the screen before the
    // stored ones are dealt with.
    m_lastFigures->forgetOthers(account);
}

void ProductItemController::forgetLastFigures()
{
    // Also stops further keeping: the other product's subscription may still deliver snapshots,
    // and with an empty email applySnapshot shows them without storing them again.
    m_accountEmail.clear();
    if (m_lastFigures)
        m_lastFigures->forgetAll();
    dropLastFigures();
}

int ProductItemController::activeSubscriptionCount() const
{
    return static_cast<int>(std::count_if(m_state.cbegin(), m_state.cend(),
                                          [](const ProductState &s) { return s.subscription.has_value(); }));
}

void ProductItemController::setAdminCheck(std::function<bool()> isAdministrator)
{
    m_isAdministrator = std::move(isAdministrator);
}

int ProductItemController::currentWeekNumber() const
{
    return weekNumber(m_context.services().clock->now().date());
}

void ProductItemController::applySnapshot(Product product, const DocumentSnapshot &snapshot)
{
    ProductState &productState = state(product);
    // A deletion seen live changes nothing; a document that a fresh stream's whole state does not
    // hold is gone (or was never there): its old figures are no longer anyone's, and the card says
    // so rather than show them as current.
    if (!snapshot.exists && !snapshot.absentFromWholeState)
        return;
    if (!snapshot.exists) {
        clearFigures(productState);
        // The cleared figures are no longer kept ones, so stopListeners may reset the mark again.
        productState.fromCache = false;
        productState.staleMark->setDocumentMissing(true);
        qCWarning(lcProduct).noquote() << nameOf(product) << "has no document";
        // Emitted for a missing document too, so listeners such as NotificationController look
        // again at the cleared figures.
        emit snapshotApplied();
        return;
    }
    productState.staleMark->setDocumentMissing(false);
    productState.fromCache = false;
    applyDocument(product, snapshot, true);
    // Keeping needs the store, an auth service and the email from followAccount. If one is
    // missing, the snapshot is shown all the same.
    if (m_lastFigures && m_context.services().auth && !m_accountEmail.isEmpty()) {
        const AccountCache::Account account{m_context.services().settings.projectId,
                                            m_context.services().auth->userId()};
        // Takes the document and not the derived figures, so a later run can derive them anew with
        // the week number of its own day.
        m_lastFigures->keep(account, m_accountEmail, documentKey(productState), snapshot);
    }
    emit snapshotApplied();
}

void ProductItemController::applyDocument(Product product, const DocumentSnapshot &snapshot, bool live)
{
    ProductState &productState = state(product);
    ProductFigures &figures = *productState.figures;
    // Each part is optional, and an absent one leaves the earlier figure standing: with a total
    // but no targets, the total changes while the target rows stay.
    const DocumentFigures derived = figuresFromDocument(snapshot.fields, currentWeekNumber());
    // A kept document of an earlier day: its today and yesterday are that day and the one before.
    const QDate written = snapshot.updateTime.toLocalDateTime().date();
    const QDate today = m_context.services().clock->now().date();
    // A kept document written on 6 December and shown on the 7th gives "06/12". Shown on the 6th,
    // or received live, it gives an empty text.
    figures.setTrendDay(live || written == today ? QString() : written.toString(QStringLiteral("dd/MM")));
    // In the order of the document's fields, so that a view woken by one figure finds every
    // earlier one already new.
    if (derived.total) {
        figures.setTotal(*derived.total);
        if (product == Product::Lark && live)
            consoleLine(QString::number(*derived.total));
    }
    if (derived.trend) {
        figures.setCompare(derived.trend->compare);
        figures.setIsUp(derived.trend->isUp);
    }
    if (derived.targets) {
        productState.targets = *derived.targets;
        // Must be the time of the very document the list came from, because the writer receives
        // the two together.
        productState.targetsUpdateTime = snapshot.updateTime;
        figures.setTargetRows(targets::displayRows(productState.targets));
    }
    if (derived.week) {
        // The target goes first, so a slot woken by the share already reads the target it belongs
        // to.
        figures.setTarget(derived.week->target);
        figures.setShare(derived.week->share);
    }
    // Comes last because stopping partway is no reason to discard the parts that were read; they
    // have been applied above.
    if (derived.stoppedBecause)
        qCWarning(lcProduct).noquote() << nameOf(product) << "snapshot:" << *derived.stoppedBecause;
}

const ValueList &ProductItemController::targets(Product product) const
{
    return m_state[static_cast<size_t>(product)].targets;
}

Product ProductItemController::productNamed(const QString &name)
{
    // A view that shows one product takes "Lark" as the first and any other word as the second.
    return name == LarkName ? Product::Lark : Product::LarkS;
}

bool ProductItemController::mayWrite() const
{
    // Refuses as long as setAdminCheck has not supplied a check, so an unset function means no
    // writes.
    if (m_isAdministrator && m_isAdministrator())
        return true;
    consoleLine(QStringLiteral("target change refused: the signed-in user is not an administrator"));
    return false;
}

QVariant ProductItemController::newTargetEntry(const QString &quantityText) const
{
    // Text that yields no entry becomes an empty QVariant, which onCreateNewTarget turns down, so
    // a view can pass the result straight on.
    const auto entry = TargetEntry::fromQuantityText(quantityText, m_context.services().clock->now());
    return entry ? QVariant::fromValue(*entry) : QVariant();
}

void ProductItemController::onCreateNewTarget(const QString &productName, const QVariant &entry)
{
    if (!entry.canConvert<TargetEntry>()) {
        qCWarning(lcProduct) << "onCreateNewTarget: not a target entry:" << entry;
        return;
    }
    onCreateNewTarget(productName, entry.value<TargetEntry>());
}

void ProductItemController::onCreateNewTarget(const QString &productName, const TargetEntry &entry)
{
    const Product product = productNamed(productName);
    // Fixed at the time of the call, so a later run of the lambda looks for the same week even if
    // a new one has begun.
    const int week = currentWeekNumber();
    // Runs here on the shown list and is also handed to the writer for a fresher one. If week 49
    // is free on screen but has been set elsewhere meanwhile, the second run raises the alert and
    // returns nothing instead of adding a second entry.
    const auto refuseOrAppend
        = [this, week, newEntry = targets::toValue(entry)](const ValueList &current) -> std::optional<ValueList> {
        if (targets::findWeek(current, week)) {
            emit alertRequested(AlreadySetMessage, m_window.heightUnit() / m_window.scaleFactor() / 4);
            return std::nullopt;
        }
        ValueList next = current;
        next.append(newEntry);
        return next;
    };
    // The duplicate check precedes the administrator check, so the alert for a week already set
    // appears for other users too.
    const auto next = refuseOrAppend(state(product).targets);
    if (!next || !mayWrite())
        return;
    writeTargets(product, *next, refuseOrAppend);
}

void ProductItemController::onDeleteTarget(const QString &productName, int position)
{
    const Product product = productNamed(productName);
    const ProductState &productState = state(product);
    // The position comes from a view and may be out of date: a snapshot can have shortened the
    // list since the row was drawn.
    if (position < 0 || position >= productState.targets.size())
        return;
    // A copy, because a snapshot may replace productState.targets before the writer calls the
    // lambda that needs it.
    const Value seen = productState.targets.at(position);
    ValueList next = productState.targets;
    next.removeAt(position);
    if (!mayWrite())
        return;
    // A fresh list may have moved the entry; the one the user saw is found again by its value.
    const auto removeSeen = [seen](const ValueList &current) { return targets::without(current, seen); };
    // With A, B, C on screen and position 1 chosen, next is A, C. If the stored list has become X,
    // A, B, C, position 1 would hit A, while the search by value still removes B.
    writeTargets(product, next, removeSeen);
}

void ProductItemController::writeTargets(Product product, const ValueList &list, TargetListWriter::Rebuild rebuild)
{
    if (!m_writer) {
        consoleLine(QStringLiteral("target write failed: no Firestore client"));
        return;
    }
    const ProductState &productState = state(product);
    // A write the server refuses is said in the window, not only on the console; the list goes on
    // showing the stored targets, which the refused write left as they were.
    const QPointer<Notices> notices = m_context.services().notices;
    // Sends the list with the update time of the document it was built from, and with the rebuild
    // step that can redo the edit on a newer list.
    m_writer->write(productState.collection, productState.documentId, list, productState.targetsUpdateTime,
                    std::move(rebuild), [product, notices](const QString &problem) {
                        // The lambda captures no this, and the notices may be gone when the answer
                        // comes; the console line is written either way.
                        consoleLine(nameOf(product) + u' ' + problem);
                        if (notices)
                            notices->show(TargetNotSavedTitle, nameOf(product) + QStringLiteral(": ") + problem,
                                          kTargetNoticeMs);
                    });
}

} // namespace larkboard
