#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace larkboard {

/// The live figures of one product, as its card, its dashboard and its target manager show
/// them. ProductItemController owns one per product and is the only writer; a view that shows
/// one product receives the product's object and reads it.
class ProductFigures : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ProductItemController owns the figures of each product")
    Q_PROPERTY(QString productName READ productName CONSTANT)
    // 64-bit counts reach QML as numbers, which are doubles and exact up to 2^53 only; the
    // views show the text forms, exact up to the largest count.
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
    Q_PROPERTY(qint64 compare READ compare NOTIFY compareChanged)
    Q_PROPERTY(QString compareText READ compareText NOTIFY compareChanged)
    Q_PROPERTY(bool isUp READ isUp NOTIFY isUpChanged)
    Q_PROPERTY(QVariantList targetRows READ targetRows NOTIFY targetRowsChanged)
    Q_PROPERTY(qint64 target READ target NOTIFY targetChanged)
    Q_PROPERTY(QString targetText READ targetText NOTIFY targetChanged)
    Q_PROPERTY(double share READ share NOTIFY shareChanged)
    // Whether the figures above may be out of date: the subscription has not been live for a
    // while (StaleMark decides), and what the card then says about it.
    Q_PROPERTY(bool stale READ stale NOTIFY staleChanged)
    Q_PROPERTY(QString staleDescription READ staleDescription NOTIFY staleChanged)
    // The day the trend (today's sales against the day before) is of, as "dd/MM", when the
    // figures are a kept document of an earlier day; empty when they are today's.
    Q_PROPERTY(QString trendDay READ trendDay NOTIFY trendDayChanged)

public:
    explicit ProductFigures(QString productName, QObject *parent = nullptr);

    [[nodiscard]] QString productName() const { return m_productName; }
    /// The sales total: the last `saleData` received.
    [[nodiscard]] qint64 total() const { return m_total; }
    /// The total in plain decimal digits.
    [[nodiscard]] QString totalText() const { return QString::number(m_total); }
    /// How far today's sales are from yesterday's, never negative.
    [[nodiscard]] qint64 compare() const { return m_compare; }
    [[nodiscard]] QString compareText() const { return QString::number(m_compare); }
    /// True unless today's sales are below yesterday's.
    [[nodiscard]] bool isUp() const { return m_isUp; }
    /// The target list as the target manager shows it (targets::displayRows).
    [[nodiscard]] QVariantList targetRows() const { return m_targetRows; }
    /// This week's target, 0 without one.
    [[nodiscard]] qint64 target() const { return m_target; }
    [[nodiscard]] QString targetText() const { return QString::number(m_target); }
    /// The total divided by this week's target; 0.0 without one.
    [[nodiscard]] double share() const { return m_share; }
    [[nodiscard]] bool stale() const { return m_stale; }
    [[nodiscard]] QString trendDay() const { return m_trendDay; }
    /// "Mất kết nối – số liệu lúc HH:mm" while stale, StaleMark::kNoDocument while the product
    /// has no document, empty otherwise.
    [[nodiscard]] QString staleDescription() const { return m_staleDescription; }
    /// Whether the mark is about the connection (not about a missing document).
    [[nodiscard]] bool disconnected() const { return m_stale && m_lastLive.has_value(); }
    /// While disconnected: when the figures were last confirmed live (invalid when never).
    [[nodiscard]] QDateTime lastLive() const { return m_lastLive.value_or(QDateTime()); }

    void setTotal(qint64 value);
    void setCompare(qint64 value);
    void setIsUp(bool value);
    /// Always notifies: every snapshot brings a new list, and the target manager redraws it.
    void setTargetRows(QVariantList rows);
    void setTarget(qint64 value);
    void setShare(double value);
    void setTrendDay(const QString &day);
    /// `lastLive` is given when the mark is about the connection.
    void setStale(bool stale, const QString &description, std::optional<QDateTime> lastLive = std::nullopt);

signals:
    void totalChanged();
    void compareChanged();
    void isUpChanged();
    void targetRowsChanged();
    void targetChanged();
    void shareChanged();
    void staleChanged();
    void trendDayChanged();

private:
    const QString m_productName;
    qint64 m_total = 0;
    qint64 m_compare = 0;
    bool m_isUp = true;
    QVariantList m_targetRows;
    qint64 m_target = 0;
    double m_share = 0.0;
    bool m_stale = false;
    QString m_trendDay;
    QString m_staleDescription;
    std::optional<QDateTime> m_lastLive;
};

} // namespace larkboard
