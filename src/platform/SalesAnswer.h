#pragma once

#include "models/SaleData.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

namespace larkboard {

/// What one answer of the sales-history service yields. The records and the total hold
/// everything read before the first fault, so a partly valid answer leaves its valid beginning.
struct SalesHistoryAnswer
{
    QList<SaleDataModel> records;
    /// The day of each record, where its date names one in a form the service writes
    /// ("dd/MM/yyyy", "dd-MM-yyyy", "yyyy-MM-dd", a time after it allowed); invalid otherwise.
    QList<QDate> days;
    qint64 total = 0;
    /// Empty when the whole answer was read; otherwise why reading stopped.
    QString error;
    /// The HTTP status the answer came with; 0 when none arrived.
    int status = 0;

    [[nodiscard]] bool complete() const { return error.isEmpty(); }
    /// A whole answer with a success status. An error status with a readable array still fills
    /// the lists, but it is no answer to rely on: the service said it failed.
    [[nodiscard]] bool succeeded() const { return complete() && status >= 200 && status <= 299; }
};

/// Reads the service's JSON array of {"date", "soldQuantity"} objects, in order, stopping at
/// the first object that breaks the format.
[[nodiscard]] SalesHistoryAnswer readSalesHistory(QStringView json);

} // namespace larkboard

Q_DECLARE_METATYPE(larkboard::SalesHistoryAnswer)
