#pragma once

#include "platform/firebase/ListenState.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace larkboard {

class Clock;
class ProductFigures;

/// Decides when a product's figures are shown as not live. A subscription that is not live for
/// longer than the grace period marks them stale, so that a reconnection that succeeds quickly
/// shows nothing at all; the first live status unmarks them at once, in the same turn of the
/// event loop as the snapshot it comes with.
class StaleMark : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGrace{3000};

    explicit StaleMark(ProductFigures &figures, std::chrono::milliseconds grace = kGrace, QObject *parent = nullptr);

    /// The subscription's status, as the Firestore client reports it.
    void setStatus(const ListenStatus &status);
    /// No subscription any more (signed out): unmarked, nothing pending.
    void reset();
    /// The server says the product's document does not exist: the figures are marked with
    /// kNoDocument whatever the subscription's status, until a document arrives.
    void setDocumentMissing(bool missing);
    /// The figures come from the last document kept on this machine, written by the server at
    /// `updatedAt`: marked at once with that time, until the subscription is live.
    void showCached(const QDateTime &updatedAt);
    /// What tells today from another day in the mark; the system's local date when none.
    void setClock(const Clock *clock) { m_clock = clock; }

    static inline const QString kNoDocument = QStringLiteral("Không có số liệu của sản phẩm này");

    /// "Mất kết nối – số liệu lúc HH:mm" (the local time the figures were last confirmed, with
    /// the date after it when that was not `today`), or "Mất kết nối" when they never were.
    [[nodiscard]] static QString describe(const QDateTime &confirmedAt, const QDate &today = QDate::currentDate());

private:
    void mark();
    [[nodiscard]] QDate today() const;
    /// When the figures shown were last confirmed: by the subscription, else by the kept document.
    [[nodiscard]] QDateTime confirmedAt() const;

    ProductFigures &m_figures;
    QTimer m_grace;
    ListenStatus m_status;
    bool m_documentMissing = false;
    QDateTime m_cachedAt;
    const Clock *m_clock = nullptr;
};

} // namespace larkboard
