#pragma once

#include "PreviousPeriodComparison.h"
#include "models/SaleData.h"
#include "models/SalesGrouping.h"
#include "platform/SalesHistoryClient.h"
#include "runtime/Controller.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>
#include <utility>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;
class SalesChart;

/// The date range of the sales history and the chart data fetched for it from the sales-history
/// service: the day records, their total and one chart series named after the open panel.
class DateTimeController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("controllers/SalesChart.h")
    Q_PROPERTY(QString startDateText READ startDateText WRITE setStartDateText NOTIFY startDateTextChanged)
    Q_PROPERTY(QString endDateText READ endDateText WRITE setEndDateText NOTIFY endDateTextChanged)
    Q_PROPERTY(QVariantList listData READ listData NOTIFY listDataChanged)
    Q_PROPERTY(QVariantList saleDataList READ saleDataListValue NOTIFY saleDataListChanged)
    // qint64 keeps every total exact; QML numbers are doubles, so the page shows the text form,
    // which stays exact above 2^53 too.
    Q_PROPERTY(qint64 totalTicket READ totalTicket NOTIFY totalTicketChanged)
    Q_PROPERTY(QString totalTicketText READ totalTicketText NOTIFY totalTicketChanged)
    // Whether the latest fetch failed: no answer, an error status, or an answer that could not be
    // read whole. Empty lists then mean "unknown", not "nothing sold".
    Q_PROPERTY(bool historyFailed READ historyFailed NOTIFY historyFailedChanged)
    // Whether the dashboard has been waiting for an answer longer than kLoadingDelay; a quick
    // answer never shows that it was waited for.
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyLoadingChanged)
    /// What the dashboard's chart shows of the loaded history, by day, week or month.
    Q_PROPERTY(larkboard::SalesChart *chart READ chart CONSTANT)
    // The line under the total that compares it with the period just before the range.
    Q_PROPERTY(larkboard::PreviousPeriodComparison *previousPeriod READ previousPeriod CONSTANT)

public:
    /// How long a fetch may take before the dashboard shows that it is waiting.
    static constexpr std::chrono::milliseconds kLoadingDelay{300};

    explicit DateTimeController(AppContext &context);

    static DateTimeController *create(QQmlEngine *, QJSEngine *);

    /// Starts a fetch of productName's history for the current range and returns at once. Only
    /// the answer to the latest call fills the lists; an older request still waiting is dropped.
    Q_INVOKABLE void fetchData(const QString &productName);

    /// Fetches again what the latest fetch asked for: the same product over the stored range.
    /// Nothing before the first fetch.
    Q_INVOKABLE void retryHistory();

    /// Writes a range relative to today (a key of quickRangeFromKey) as the calendar writes a
    /// choice, "yyyy/MM/dd", and fetches productName's history for it once.
    Q_INVOKABLE void chooseQuickRange(const QString &key, const QString &productName);

    /// A new one-element list: the series over saleDataList, named after the open panel.
    [[nodiscard]] QVariantList _createData() const;

    [[nodiscard]] QString startDateText() const { return m_startDateText; }
    void setStartDateText(const QString &text);
    [[nodiscard]] QString endDateText() const { return m_endDateText; }
    void setEndDateText(const QString &text);
    [[nodiscard]] QVariantList listData() const { return m_listData; }
    [[nodiscard]] const QList<SaleDataModel> &saleDataList() const { return m_saleDataList; }
    [[nodiscard]] qint64 totalTicket() const { return m_totalTicket; }
    [[nodiscard]] QString totalTicketText() const { return QString::number(m_totalTicket); }
    [[nodiscard]] bool historyFailed() const { return m_historyFailed; }
    [[nodiscard]] bool historyLoading() const { return m_historyLoading; }
    [[nodiscard]] SalesChart *chart() const { return m_chart; }
    /// The records of the last fetch with their days: the day the service's date names, or else
    /// the one day of the range whose day of the month the record's label gives; invalid when
    /// neither names exactly one day.
    [[nodiscard]] QList<DailySale> dailySales() const;
    /// The only day from first to last whose day of the month is the two digits of label;
    /// invalid for any other label or when no day or more than one fits.
    [[nodiscard]] static QDate dayOfMonthInRange(const QString &label, QDate first, QDate last);
    [[nodiscard]] PreviousPeriodComparison *previousPeriod() { return &m_previousPeriod; }

    /// Sunday before today (a week earlier on a Sunday) to the Saturday after it.
    [[nodiscard]] static std::pair<QDate, QDate> defaultRange(QDate today);

signals:
    void startDateTextChanged();
    void endDateTextChanged();
    void listDataChanged();
    void saleDataListChanged();
    void totalTicketChanged();
    void historyFailedChanged();
    void historyLoadingChanged();

private:
    void onAnswered(const SalesHistoryAnswer &answer);
    [[nodiscard]] QVariantList saleDataListValue() const;
    void replaceListData(QVariantList list);
    void replaceSaleDataList(QList<SaleDataModel> list);
    void setTotalTicket(qint64 total);
    void setHistoryFailed(bool failed);
    void setHistoryLoading(bool loading);
    void stopWaiting();
    [[nodiscard]] QDate today() const;

    AppContext &m_context;
    /// The run's sales-history client, from the platform services.
    SalesHistoryClient &m_client;
    QPointer<SalesHistoryRequest> m_pending;
    QString m_startDateText;
    QString m_endDateText;
    QVariantList m_listData;
    QList<SaleDataModel> m_saleDataList;
    /// The day of each record as the service dated it; invalid where it did not.
    QList<QDate> m_saleDays;
    qint64 m_totalTicket = 0;
    std::optional<QString> m_latestProduct;
    bool m_historyFailed = false;
    bool m_historyLoading = false;
    /// Runs from the moment the dashboard starts waiting; a newer fetch while it runs or while
    /// historyLoading is set goes on with the same wait.
    QTimer m_loadingDelay;
    SalesChart *m_chart = nullptr;
    /// A child, so that the engine never takes it for its own.
    PreviousPeriodComparison m_previousPeriod{m_client, this};
};

} // namespace larkboard
