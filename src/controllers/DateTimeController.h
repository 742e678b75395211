#pragma once

#include "app/Controller.h"
#include "models/SaleData.h"
#include "platform/SalesHistoryClient.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class QQmlEngine;
class QJSEngine;

namespace larkboard {

class AppContext;

/// The date range of the sales history and the chart data fetched for it from the sales-history
/// service: the day records, their total and one chart series named after the open panel.
class DateTimeController : public Controller
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString startDateText READ startDateText WRITE setStartDateText NOTIFY startDateTextChanged)
    Q_PROPERTY(QString endDateText READ endDateText WRITE setEndDateText NOTIFY endDateTextChanged)
    Q_PROPERTY(QVariantList listData READ listData NOTIFY listDataChanged)
    Q_PROPERTY(QVariantList saleDataList READ saleDataListValue NOTIFY saleDataListChanged)
    // qint64 keeps every total exact; QML numbers are doubles, so the page shows the text form,
    // which stays exact above 2^53 too.
    Q_PROPERTY(qint64 totalTicket READ totalTicket NOTIFY totalTicketChanged)
    Q_PROPERTY(QString totalTicketText READ totalTicketText NOTIFY totalTicketChanged)

public:
    explicit DateTimeController(AppContext &context);

    static DateTimeController *create(QQmlEngine *, QJSEngine *);

    /// Starts a fetch of productName's history for the current range and returns at once. Only
    /// the answer to the latest call fills the lists; an older request still waiting is dropped.
    Q_INVOKABLE void fetchData(const QString &productName);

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

    /// Sunday before today (a week earlier on a Sunday) to the Saturday after it.
    [[nodiscard]] static std::pair<QDate, QDate> defaultRange(QDate today);
    /// A day written "yyyy-MM-dd" or "yyyy/MM/dd"; nothing for any other text.
    [[nodiscard]] static std::optional<QDate> readDate(const QString &text);
    /// The end of the day as the service's EndDate: "yyyy-MM-dd 23:59:59.999".
    [[nodiscard]] static QString endOfDayText(QDate day);

signals:
    void startDateTextChanged();
    void endDateTextChanged();
    void listDataChanged();
    void saleDataListChanged();
    void totalTicketChanged();

private:
    void onAnswered(const SalesHistoryAnswer &answer);
    [[nodiscard]] QVariantList saleDataListValue() const;
    void replaceListData(QVariantList list);
    void replaceSaleDataList(QList<SaleDataModel> list);
    void setTotalTicket(qint64 total);

    AppContext &m_context;
    /// The run's sales-history client, from the platform services.
    SalesHistoryClient &m_client;
    QPointer<SalesHistoryRequest> m_pending;
    QString m_startDateText;
    QString m_endDateText;
    QVariantList m_listData;
    QList<SaleDataModel> m_saleDataList;
    qint64 m_totalTicket = 0;
};

} // namespace larkboard
