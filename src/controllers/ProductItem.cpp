#include "ProductItem.h"

#include "WindowsSizeController.h"
#include "app/AppContext.h"
#include "app/ConsoleLog.h"
#include "models/WeekNumber.h"
#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

static_assert(std::numeric_limits<double>::is_iec559, "the share reached relies on IEEE division by zero");

namespace larkboard {
namespace {

const QString TargetManagerField = QStringLiteral("targetManager");

/// The per-product change signals, indexed like the product states.
struct Signals
{
    void (ProductItemController::*saleData)();
    void (ProductItemController::*compare)();
    void (ProductItemController::*isUp)();
    void (ProductItemController::*targetsList)();
    void (ProductItemController::*target)();
    void (ProductItemController::*percent)();
};

constexpr std::array<Signals, 2> ChangeSignals{{
    {&ProductItemController::saleDataLarkChanged, &ProductItemController::larkCompareChanged,
     &ProductItemController::larkIsUpChanged, &ProductItemController::larkTargetsListChanged,
     &ProductItemController::larkTargetChanged, &ProductItemController::percentLarkChanged},
    {&ProductItemController::saleDataLarkSChanged, &ProductItemController::larkSCompareChanged,
     &ProductItemController::larkSIsUpChanged, &ProductItemController::larkSTargetsListChanged,
     &ProductItemController::larkSTargetChanged, &ProductItemController::percentLarkSChanged},
}};

const Signals &signalsOf(Product product)
{
    return ChangeSignals[static_cast<size_t>(product)];
}

QString nameOf(Product product)
{
    return product == Product::Lark ? ProductItemController::LarkName : ProductItemController::LarkSName;
}

/// The integer field a handler step needs, or nothing (with the reason logged) when it is absent
/// or of another type.
std::optional<qint64> integerField(Product product, const ValueMap &fields, const QString &name)
{
    const auto found = fields.constFind(name);
    if (found == fields.cend() || !found->isInteger()) {
        qCWarning(lcProduct).noquote() << nameOf(product) << "snapshot:" << name
                                       << (found == fields.cend() ? "is absent" : "is not an integer")
                                       << "- the remaining figures keep their values";
        return std::nullopt;
    }
    return found->toInteger();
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
}

ProductItemController::~ProductItemController()
{
    stopListeners();
}

ProductItemController *ProductItemController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<ProductItemController>();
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
    if (productState.subscription)
        return;
    FirestoreClient *firestore = m_context.services().firestore;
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
            state(product).subscription.reset();
        });
}

void ProductItemController::stopListeners()
{
    FirestoreClient *firestore = m_context.services().firestore;
    for (ProductState &productState : m_state) {
        if (const auto subscription = std::exchange(productState.subscription, std::nullopt); subscription && firestore)
            firestore->cancel(*subscription);
    }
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
    if (!snapshot.exists)
        return;
    const ValueMap &fields = snapshot.fields;

    const auto saleData = integerField(product, fields, QStringLiteral("saleData"));
    if (!saleData)
        return;
    setSaleData(product, *saleData);
    if (product == Product::Lark)
        consoleLine(QString::number(*saleData));

    const auto today = integerField(product, fields, QStringLiteral("todaySale"));
    const auto yesterday = integerField(product, fields, QStringLiteral("yesterdaySale"));
    if (!today || !yesterday)
        return;
    qint64 difference = 0;
    if (qSubOverflow(*today, *yesterday, &difference) || difference == std::numeric_limits<qint64>::min()) {
        qCWarning(lcProduct).noquote() << nameOf(product) << "snapshot: todaySale - yesterdaySale does not fit 64 bits";
        return;
    }
    setCompare(product, std::abs(difference));
    setIsUp(product, !(*today < *yesterday));

    const auto targetManager = fields.constFind(TargetManagerField);
    if (targetManager == fields.cend() || !targetManager->isArray()) {
        qCWarning(lcProduct).noquote() << nameOf(product) << "snapshot: targetManager"
                                       << (targetManager == fields.cend() ? "is absent" : "is not an array")
                                       << "- the targets keep their values";
        return;
    }
    setTargets(product, targetManager->toArray(), snapshot.updateTime);

    const Value *thisWeek = targets::findWeek(targetManager->toArray(), currentWeekNumber());
    if (!thisWeek) {
        setTarget(product, 0);
        setPercent(product, 0.0);
        return;
    }
    const auto target = integerField(product, thisWeek->toMap(), QStringLiteral("target"));
    if (!target)
        return;
    setTarget(product, *target);
    setPercent(product, static_cast<double>(*saleData) / static_cast<double>(*target));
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
    if (m_isAdministrator && m_isAdministrator())
        return true;
    consoleLine(QStringLiteral("target change refused: the signed-in user is not an administrator"));
    return false;
}

QVariant ProductItemController::newTargetEntry(const QString &quantityText) const
{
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
    const int week = currentWeekNumber();
    const auto refuseOrAppend = [this, week, newEntry = targets::toValue(entry)](const ValueList &current) -> std::optional<ValueList> {
        if (targets::findWeek(current, week)) {
            emit alertRequested(AlreadySetMessage, m_window.heightUnit() / m_window.scaleFactor() / 4);
            return std::nullopt;
        }
        ValueList next = current;
        next.append(newEntry);
        return next;
    };
    const ProductState &productState = state(product);
    const auto next = refuseOrAppend(productState.targets);
    if (!next || !mayWrite())
        return;
    writeTargets(product, *next, productState.targetsUpdateTime, refuseOrAppend, 1);
}

void ProductItemController::onDeleteTarget(const QString &productName, int position)
{
    const Product product = productNamed(productName);
    const ProductState &productState = state(product);
    if (position < 0 || position >= productState.targets.size())
        return;
    const Value seen = productState.targets.at(position);
    ValueList next = productState.targets;
    next.removeAt(position);
    if (!mayWrite())
        return;
    // A fresh list may have moved the entry; the one the user saw is found again by its value.
    const auto removeSeen = [seen](const ValueList &current) { return targets::without(current, seen); };
    writeTargets(product, next, productState.targetsUpdateTime, removeSeen, 1);
}

void ProductItemController::writeTargets(Product product, const ValueList &list, Timestamp updateTime,
                                         Rebuild rebuild, int attempt)
{
    FirestoreClient *firestore = m_context.services().firestore;
    if (!firestore) {
        consoleLine(QStringLiteral("target write failed: no Firestore client"));
        return;
    }
    const ProductState &productState = state(product);
    firestore->updateField(
        productState.collection, productState.documentId, TargetManagerField, Value::fromArray(list), updateTime,
        [self = QPointer(this), product, rebuild = std::move(rebuild), attempt](WriteOutcome outcome,
                                                                                 const QString &message) {
            if (!self)
                return;
            switch (outcome) {
            case WriteOutcome::Ok:
                return;
            case WriteOutcome::PreconditionFailed:
                self->retryFromFreshContent(product, rebuild, attempt + 1);
                return;
            case WriteOutcome::Failed:
                consoleLine(nameOf(product) + QStringLiteral(" target write failed: ") + message);
                return;
            }
        });
}

void ProductItemController::retryFromFreshContent(Product product, Rebuild rebuild, int attempt)
{
    if (attempt > MaxWriteAttempts) {
        consoleLine(nameOf(product) + QStringLiteral(" target write given up: the document kept changing"));
        return;
    }
    FirestoreClient *firestore = m_context.services().firestore;
    const ProductState &productState = state(product);
    firestore->get(productState.collection, productState.documentId,
                   [self = QPointer(this), product, rebuild = std::move(rebuild),
                    attempt](const std::variant<DocumentSnapshot, QString> &answer) {
                       if (!self)
                           return;
                       if (const auto *error = std::get_if<QString>(&answer)) {
                           consoleLine(nameOf(product) + QStringLiteral(" target write failed: ") + *error);
                           return;
                       }
                       const auto &snapshot = std::get<DocumentSnapshot>(answer);
                       if (!snapshot.exists) {
                           consoleLine(nameOf(product) + QStringLiteral(" target write failed: no product document"));
                           return;
                       }
                       ValueList current;
                       const auto stored = snapshot.fields.constFind(TargetManagerField);
                       if (stored != snapshot.fields.cend()) {
                           if (!stored->isArray()) {
                               consoleLine(nameOf(product)
                                           + QStringLiteral(" target write failed: the stored targets are not a list"));
                               return;
                           }
                           current = stored->toArray();
                       }
                       if (const auto next = rebuild(current))
                           self->writeTargets(product, *next, snapshot.updateTime, rebuild, attempt);
                   });
}

void ProductItemController::setSaleData(Product product, qint64 value)
{
    if (std::exchange(state(product).saleData, value) != value)
        emit(this->*signalsOf(product).saleData)();
}

void ProductItemController::setCompare(Product product, qint64 value)
{
    if (std::exchange(state(product).compare, value) != value)
        emit(this->*signalsOf(product).compare)();
}

void ProductItemController::setIsUp(Product product, bool value)
{
    if (std::exchange(state(product).isUp, value) != value)
        emit(this->*signalsOf(product).isUp)();
}

void ProductItemController::setTargets(Product product, ValueList list, Timestamp updateTime)
{
    // Always a new list: the target manager redraws its rows at every snapshot.
    ProductState &productState = state(product);
    productState.targetRows = targets::displayRows(list);
    productState.targets = std::move(list);
    productState.targetsUpdateTime = updateTime;
    emit(this->*signalsOf(product).targetsList)();
}

void ProductItemController::setTarget(Product product, qint64 value)
{
    if (std::exchange(state(product).target, value) != value)
        emit(this->*signalsOf(product).target)();
}

void ProductItemController::setPercent(Product product, double value)
{
    const double previous = std::exchange(state(product).percent, value);
    // NaN (0 sold against a target of 0) equals itself here, so a repeated NaN notifies nobody.
    const bool same = previous == value || (std::isnan(previous) && std::isnan(value));
    if (!same)
        emit(this->*signalsOf(product).percent)();
}

} // namespace larkboard
