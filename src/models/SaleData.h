#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace larkboard {

/// One day of sales history: the bar's label and the sold quantity as decimal text.
struct SaleDataModel
{
    Q_GADGET
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString soldQuantity MEMBER soldQuantity)

public:
    QString date;
    QString soldQuantity;

    friend bool operator==(const SaleDataModel &, const SaleDataModel &) = default;
};

/// One series of the bar chart: a name for the legend, the day records, and how to read a
/// record's category and value. The records are shared, not copied, with the list they came from.
class ChartSeries
{
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(qsizetype count READ count CONSTANT)

public:
    using DomainAccessor = std::function<QString(const SaleDataModel &)>;
    using MeasureAccessor = std::function<qint64(const SaleDataModel &)>;

    ChartSeries() = default;
    ChartSeries(QString id, QList<SaleDataModel> data, DomainAccessor domain, MeasureAccessor measure);

    /// The series over day records: each record's date is its category, and its quantity text,
    /// read as a decimal integer whenever asked, its value.
    [[nodiscard]] static ChartSeries overSales(QString id, QList<SaleDataModel> data);

    [[nodiscard]] QString id() const { return m_id; }
    [[nodiscard]] const QList<SaleDataModel> &data() const { return m_data; }
    [[nodiscard]] qsizetype count() const { return m_data.size(); }
    [[nodiscard]] QString domainAt(qsizetype index) const;
    [[nodiscard]] qint64 measureAt(qsizetype index) const;

private:
    QString m_id;
    QList<SaleDataModel> m_data;
    DomainAccessor m_domain;
    MeasureAccessor m_measure;
};

} // namespace larkboard

Q_DECLARE_METATYPE(larkboard::ChartSeries)
