/*
 * Lets a chart series read its records through two stored accessors, so the lookup by index does
 * not depend on which fields hold label and value.
 */
#include "SaleData.h"

namespace larkboard {

ChartSeries::ChartSeries(QString id, QList<SaleDataModel> data, DomainAccessor domain, MeasureAccessor measure)
    : m_id(std::move(id))
    , m_data(std::move(data))
    , m_domain(std::move(domain))
    , m_measure(std::move(measure))
{
}

ChartSeries ChartSeries::overSales(QString id, QList<SaleDataModel> data)
{
    // toLongLong() gives 0 for text that is no integer or does not fit 64 bits.
    return ChartSeries(
        std::move(id), std::move(data), [](const SaleDataModel &record) { return record.date; },
        [](const SaleDataModel &record) { return record.soldQuantity.toLongLong(); });
}

QString ChartSeries::domainAt(qsizetype index) const
{
    return m_domain ? m_domain(m_data.at(index)) : QString();
}

qint64 ChartSeries::measureAt(qsizetype index) const
{
    return m_measure ? m_measure(m_data.at(index)) : 0;
}

} // namespace larkboard
