/*
 * Holds the date range, fetches the sales history for it and publishes the outcome as properties.
 * fetchData empties the old results, sends the request and starts the delay timer; onAnswered
 * later ends the wait and fills in records, total and chart series. Quick ranges and retries go
 * through fetchData as well, while changing a date text alone fetches nothing. m_saleDays and
 * m_saleDataList are matched by index, so they have to be replaced together.
 */
#include "DateTimeController.h"

#include "MenuController.h"
#include "SalesChart.h"
#include "models/DayText.h"
#include "models/QuickRange.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "runtime/AppContext.h"
#include "runtime/ConsoleLog.h"

#include <QRegularExpression>

namespace larkboard {

DateTimeController::DateTimeController(AppContext &context)
    : m_context(context)
    , m_client(*context.services().salesHistory)
{
    const auto [first, last] = defaultRange(context.services().clock->now().date());
    m_startDateText = dayText(first);
    m_endDateText = dayText(last);

    m_loadingDelay.setSingleShot(true);
    // A coarse timer may fire a few per cent early; the line must never show before the delay.
    m_loadingDelay.setTimerType(Qt::PreciseTimer);
    m_loadingDelay.setInterval(kLoadingDelay);
    connect(&m_loadingDelay, &QTimer::timeout, this, [this] { setHistoryLoading(true); });
    m_chart = new SalesChart(*this, context);
}

DateTimeController *DateTimeController::create(QQmlEngine *, QJSEngine *)
{
    return registeredForQml<DateTimeController>();
}

std::pair<QDate, QDate> DateTimeController::defaultRange(QDate today)
{
    // Qt numbers Monday 1 to Sunday 7. Wednesday 2026-12-16 goes back 3 days to Sunday the 13th,
    // giving 13 to 19; Sunday the 20th goes back 7 and gives the same week, which then ends the
    // day before today.
    const QDate first = today.addDays(-today.dayOfWeek());
    return {first, first.addDays(6)};
}

void DateTimeController::fetchData(const QString &productName)
{
    // The answer to an older request must never mix with this one's.
    if (m_pending)
        m_pending->cancel();

    replaceListData({});
    m_saleDays.clear();
    replaceSaleDataList({});
    setTotalTicket(0);
    // The state of the panel is the latest fetch's: an older failure no longer stands.
    m_latestProduct = productName;
    setHistoryFailed(false);

    const std::optional<QDate> lastDay = readDayText(m_endDateText);
    if (!lastDay) {
        // No request, so nothing failed to answer and nothing to wait for.
        stopWaiting();
        consoleLine(QStringLiteral("sales history not requested: end date \"%1\" is not yyyy-MM-dd or yyyy/MM/dd")
                        .arg(m_endDateText));
        m_previousPeriod.follow(productName, m_startDateText, std::nullopt, std::nullopt, today());
        return;
    }
    const QString endDate = endOfDayText(*lastDay);
    consoleLine(QStringLiteral("end of date ") + endDate);

    // The start date goes out as stored, even when it cannot be read as a day; only the end date
    // has to parse, because its end-of-day text is built from it.
    m_pending = m_client.post(salesHistoryForm(productName, m_startDateText, endDate), this);
    connect(m_pending, &SalesHistoryRequest::answered, this, &DateTimeController::onAnswered);
    m_previousPeriod.follow(productName, m_startDateText, readDayText(m_startDateText), lastDay, today());
    // A wait already running or shown is not restarted: with fetches at 0 ms and 200 ms and no
    // answer, the loading state appears at 300 ms, not 500.
    if (!m_historyLoading && !m_loadingDelay.isActive())
        m_loadingDelay.start();
}

QDate DateTimeController::today() const
{
    return m_context.services().clock->now().date();
}

void DateTimeController::chooseQuickRange(const QString &key, const QString &productName)
{
    const std::optional<QuickRange> range = quickRangeFromKey(key);
    // An unknown key returns before anything is touched, so the range and the loaded results stay
    // as they were.
    if (!range) {
        qCWarning(lcSales) << "no quick range named" << key;
        return;
    }
    const auto [first, last] = quickRangeDays(*range, m_context.services().clock->now().date());
    setStartDateText(first.toString(QStringLiteral("yyyy/MM/dd")));
    setEndDateText(last.toString(QStringLiteral("yyyy/MM/dd")));
    fetchData(productName);
}

void DateTimeController::retryHistory()
{
    // The argument refers to the string inside m_latestProduct, which fetchData then assigns to
    // itself. That is harmless for a QString, but resetting the optional first would leave the
    // reference dangling.
    if (m_latestProduct)
        fetchData(*m_latestProduct);
}

void DateTimeController::onAnswered(const SalesHistoryAnswer &answer)
{
    m_pending = nullptr;
    stopWaiting();
    setHistoryFailed(!answer.succeeded());
    // Set before the records, whose replacement emits saleDataListChanged: a listener calling
    // dailySales at that moment must not pair new records with old days.
    m_saleDays = answer.days;
    replaceSaleDataList(answer.records);
    setTotalTicket(answer.total);
    m_previousPeriod.takeCurrent(answer);
    // An incomplete answer still shows its records and total, but listData stays empty, as
    // fetchData left it.
    if (!answer.complete()) {
        consoleLine(QStringLiteral("sales history: ") + answer.error);
        return;
    }
    // _createData looks up the open panel in the registry; if that throws, only the series is
    // lost, since records and total are already set.
    try {
        replaceListData(_createData());
    } catch (const RegistryError &error) {
        consoleLine(QStringLiteral("sales history: ") + QString::fromUtf8(error.what()));
    }
}

QList<DailySale> DateTimeController::dailySales() const
{
    const std::optional<QDate> first = readDayText(m_startDateText);
    const std::optional<QDate> last = readDayText(m_endDateText);
    QList<DailySale> days;
    days.reserve(m_saleDataList.size());
    for (qsizetype index = 0; index < m_saleDataList.size(); ++index) {
        QDate day = index < m_saleDays.size() ? m_saleDays[index] : QDate();
        // A record's place says nothing of its day: the service may leave days out.
        if (!day.isValid() && first && last)
            day = dayOfMonthInRange(m_saleDataList[index].date, *first, *last);
        // A record without a known day is kept with an invalid date, so the result has one entry
        // per record. Quantity text that is not a number counts as 0.
        days.append(DailySale{day, m_saleDataList[index].soldQuantity.toLongLong()});
    }
    return days;
}

QDate DateTimeController::dayOfMonthInRange(const QString &label, QDate first, QDate last)
{
    static const QRegularExpression dayNumber(QStringLiteral("^\\d{2}$"));
    // The label needs two digits, "07" and not "7". The span check limits the search to 32 days.
    // From 2026-12-13 to 2027-01-13, "20" gives 2026-12-20, while "13" occurs twice and gives an
    // invalid date.
    if (!dayNumber.match(label).hasMatch() || first > last || first.daysTo(last) > 31)
        return {};
    const int wanted = label.toInt();
    QDate found;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day.day() != wanted)
            continue;
        if (found.isValid())
            return {}; // two days of the range could be meant
        found = day;
    }
    return found;
}

// On the fetch path this runs when the answer arrives, so a panel switched during the wait gives
// the series its name.
QVariantList DateTimeController::_createData() const
{
    const QString menu = m_context.registry().lookup<ControlPanelController>().currentMenu();
    return {QVariant::fromValue(ChartSeries::overSales(menu, m_saleDataList))};
}

void DateTimeController::setStartDateText(const QString &text)
{
    // Equal text emits nothing, which keeps a two-way binding from looping. The text is stored
    // unchecked; fetchData finds out whether it is a day.
    if (m_startDateText == text)
        return;
    m_startDateText = text;
    emit startDateTextChanged();
}

void DateTimeController::setEndDateText(const QString &text)
{
    if (m_endDateText == text)
        return;
    m_endDateText = text;
    emit endDateTextChanged();
}

QVariantList DateTimeController::saleDataListValue() const
{
    QVariantList list;
    list.reserve(m_saleDataList.size());
    for (const SaleDataModel &record : m_saleDataList)
        list.append(QVariant::fromValue(record));
    return list;
}

// A list is replaced as a whole and every replacement counts as a change, even by an equal list.
void DateTimeController::replaceListData(QVariantList list)
{
    m_listData = std::move(list);
    emit listDataChanged();
}

void DateTimeController::replaceSaleDataList(QList<SaleDataModel> list)
{
    m_saleDataList = std::move(list);
    emit saleDataListChanged();
}

void DateTimeController::setTotalTicket(qint64 total)
{
    // Fetching an unchanged total of 5 still signals twice, because fetchData sets 0 in between.
    if (m_totalTicket == total)
        return;
    m_totalTicket = total;
    emit totalTicketChanged();
}

void DateTimeController::setHistoryFailed(bool failed)
{
    if (m_historyFailed == failed)
        return;
    m_historyFailed = failed;
    emit historyFailedChanged();
}

void DateTimeController::setHistoryLoading(bool loading)
{
    if (m_historyLoading == loading)
        return;
    m_historyLoading = loading;
    emit historyLoadingChanged();
}

void DateTimeController::stopWaiting()
{
    // Both steps are needed: a timer left running would raise the loading state after the wait had
    // ended, and stopping it alone would leave a raised state standing.
    m_loadingDelay.stop();
    setHistoryLoading(false);
}

} // namespace larkboard
