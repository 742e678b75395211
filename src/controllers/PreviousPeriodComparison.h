#pragma once

#include "models/PeriodComparison.h"
#include "platform/SalesAnswer.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace larkboard {

class SalesHistoryClient;
class SalesHistoryRequest;

/// The dashboard's line under the total that compares it with the period of the same length
/// just before the range. DateTimeController owns it and tells it of every fetch and of the
/// range's answer; it asks the sales-history service for the earlier period itself, but only
/// while a view shows the line, so that a fetch nobody looks at costs one request, not two.
class PreviousPeriodComparison : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DateTimeController owns the comparison with the previous period")
    // False once either request failed: the line then goes, as nothing true can be said.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString spokenText READ spokenText NOTIFY changed)
    Q_PROPERTY(bool rising READ rising NOTIFY changed)
    Q_PROPERTY(bool falling READ falling NOTIFY changed)
    // Which earlier days the line sets the range against, for its tooltip.
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY changed)

public:
    explicit PreviousPeriodComparison(SalesHistoryClient &client, QObject *parent = nullptr);

    /// A view that shows the line appeared. The first one asks for the earlier period of the
    /// latest fetch, unless a fetch in the same event-loop turn does so anyway.
    Q_INVOKABLE void watch();
    /// A view that showed the line went. With the last one the earlier period's request is
    /// dropped and its total forgotten.
    Q_INVOKABLE void unwatch();

    /// A new fetch of product from the day written startText (first, when readable) to last,
    /// made on the day today: the old totals and the old earlier-period request go, and the
    /// earlier days are asked for while the line is shown. A range that runs past today is
    /// compared by its days up to today. Call it after the range's own request has been sent.
    void follow(const QString &product, const QString &startText, std::optional<QDate> first, std::optional<QDate> last,
                QDate today);
    /// The answer to the range's own request.
    void takeCurrent(const SalesHistoryAnswer &answer);

    [[nodiscard]] bool shown() const { return m_line.has_value(); }
    [[nodiscard]] QString text() const { return m_line ? m_line->text : QString(); }
    [[nodiscard]] QString spokenText() const { return m_line ? m_line->spoken : QString(); }
    [[nodiscard]] bool rising() const { return m_line && m_line->trend == PeriodComparison::Trend::Rising; }
    [[nodiscard]] bool falling() const { return m_line && m_line->trend == PeriodComparison::Trend::Falling; }
    /// "so với cùng kỳ: 06/12–08/12" or "so với kỳ trước: 29/11–05/12"; empty without a line.
    [[nodiscard]] QString toolTip() const;

signals:
    void changed();

private:
    /// The earlier period of the latest fetch, as its request's form needs it.
    struct Query
    {
        QString product;
        QString startText;
        ComparedDays days;
    };

    void askForThePreviousPeriod();
    void onPreviousAnswered(const SalesHistoryAnswer &answer);
    void dropThePreviousPeriod();
    void setTotals(const PeriodTotals &totals);
    /// The range's total over the days that are compared.
    [[nodiscard]] qint64 countedTotal(const SalesHistoryAnswer &answer) const;

    SalesHistoryClient &m_client;
    QPointer<SalesHistoryRequest> m_pending;
    /// Nothing before the first fetch, or when the latest fetch's range could not be read.
    std::optional<Query> m_query;
    /// Whether the latest fetch's earlier period has been asked for.
    bool m_asked = false;
    int m_watchers = 0;
    PeriodTotals m_totals;
    std::optional<PeriodComparison> m_line;
};

} // namespace larkboard
