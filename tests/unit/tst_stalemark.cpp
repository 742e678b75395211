// When a product's figures are shown as not live: only after the grace period, at once live
// again, and with the time they were last confirmed.

#include "controllers/ProductFigures.h"
#include "controllers/StaleMark.h"

#include <QSignalSpy>
#include <QTest>

using namespace larkboard;
using namespace std::chrono_literals;

namespace {

constexpr auto kGrace = 200ms;

ListenStatus status(ListenState state, const QDateTime &confirmedAt = {})
{
    return ListenStatus{state, confirmedAt};
}

} // namespace

class tst_StaleMark : public QObject
{
    Q_OBJECT

private slots:
    void markedOnlyAfterTheGrace_data();
    void markedOnlyAfterTheGrace();
    void liveAgainUnmarksAtOnce();
    void graceRunsFromTheFirstStatusThatIsNotLive();
    void resetDropsAPendingMark();
    void missingDocumentIsMarkedWhateverTheStatus();
    void descriptionNamesTheDayWhenNotToday_data();
    void descriptionNamesTheDayWhenNotToday();
    void keptFiguresStayMarkedWithTheirTimeUntilLive();
};

void tst_StaleMark::markedOnlyAfterTheGrace_data()
{
    QTest::addColumn<QList<ListenState>>("states");
    QTest::addColumn<bool>("marked");

    QTest::newRow("connected at once") << QList{ListenState::Connecting, ListenState::Live} << false;
    QTest::newRow("never connected") << QList{ListenState::Connecting} << true;
    QTest::newRow("reconnected at once") << QList{ListenState::Connecting, ListenState::Live, ListenState::Reconnecting,
                                                  ListenState::Live}
                                         << false;
    QTest::newRow("still reconnecting") << QList{ListenState::Connecting, ListenState::Live, ListenState::Reconnecting}
                                        << true;
    QTest::newRow("refused") << QList{ListenState::Connecting, ListenState::Refused} << true;
}

void tst_StaleMark::markedOnlyAfterTheGrace()
{
    QFETCH(QList<ListenState>, states);
    QFETCH(bool, marked);
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    QSignalSpy changes(&figures, &ProductFigures::staleChanged);
    for (const ListenState state : states)
        mark.setStatus(status(state));
    QCOMPARE(figures.stale(), false);
    QTest::qWait(static_cast<int>(kGrace.count()) * 2);
    QCOMPARE(figures.stale(), marked);
    QCOMPARE(changes.count(), marked ? 1 : 0); // a quick reconnection shows nothing at all
}

void tst_StaleMark::liveAgainUnmarksAtOnce()
{
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    // Today's: the mark names the day only when it is not today (descriptionNamesTheDayWhenNotToday).
    const QDateTime confirmed(QDate::currentDate(), QTime(14, 5, 59));
    mark.setStatus(status(ListenState::Live, confirmed.toUTC()));
    mark.setStatus(status(ListenState::Reconnecting, confirmed.toUTC()));
    QTRY_VERIFY(figures.stale());
    QCOMPARE(figures.staleDescription(), QStringLiteral("Mất kết nối – số liệu lúc 14:05"));

    mark.setStatus(status(ListenState::Live, confirmed.toUTC().addSecs(60)));
    QCOMPARE(figures.stale(), false); // no wait: in the turn of the fresh snapshot
    QCOMPARE(figures.staleDescription(), QString());
}

void tst_StaleMark::graceRunsFromTheFirstStatusThatIsNotLive()
{
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    const QDateTime confirmed = QDateTime::currentDateTimeUtc();
    mark.setStatus(status(ListenState::Live, confirmed));
    mark.setStatus(status(ListenState::Reconnecting, confirmed));
    // Each attempt of the reconnecting stream reports again, more often than the grace; none of
    // them starts it anew, so the mark is there well before the reports stop.
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(static_cast<int>(kGrace.count()) * 3 / 5);
        mark.setStatus(status(ListenState::Connecting, confirmed));
        mark.setStatus(status(ListenState::Reconnecting, confirmed));
    }
    QVERIFY(figures.stale());
    QVERIFY(figures.staleDescription().startsWith(QStringLiteral("Mất kết nối – số liệu lúc ")));
}

void tst_StaleMark::resetDropsAPendingMark()
{
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    mark.setStatus(status(ListenState::Connecting));
    mark.reset(); // signed out before the first snapshot
    QTest::qWait(static_cast<int>(kGrace.count()) * 2);
    QCOMPARE(figures.stale(), false);

    mark.setStatus(status(ListenState::Reconnecting));
    QTRY_VERIFY(figures.stale());
    mark.reset();
    QCOMPARE(figures.stale(), false);
}

void tst_StaleMark::missingDocumentIsMarkedWhateverTheStatus()
{
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    mark.setStatus(status(ListenState::Live, QDateTime::currentDateTimeUtc()));
    // Marked at once, with no grace: nothing is reconnecting, there is nothing to show.
    mark.setDocumentMissing(true);
    QVERIFY(figures.stale());
    QCOMPARE(figures.staleDescription(), StaleMark::kNoDocument);
    // The stream confirming that state, or breaking, leaves the mark as it is.
    for (const ListenState state : {ListenState::Live, ListenState::Reconnecting, ListenState::Live}) {
        mark.setStatus(status(state, QDateTime::currentDateTimeUtc()));
        QCOMPARE(figures.staleDescription(), StaleMark::kNoDocument);
    }
    QTest::qWait(2 * kGrace.count());
    QCOMPARE(figures.staleDescription(), StaleMark::kNoDocument);
    // A document again, on a live stream: unmarked.
    mark.setDocumentMissing(false);
    QVERIFY(!figures.stale());
    // A document again while reconnecting: the usual grace, then the usual mark.
    mark.setDocumentMissing(true);
    mark.setStatus(status(ListenState::Reconnecting));
    mark.setDocumentMissing(false);
    QVERIFY(!figures.stale());
    QTRY_VERIFY(figures.stale());
    QCOMPARE(figures.staleDescription(), StaleMark::describe({}));
}

void tst_StaleMark::descriptionNamesTheDayWhenNotToday_data()
{
    QTest::addColumn<QDateTime>("confirmedAt");
    QTest::addColumn<QString>("description");
    const QDate today(2026, 12, 14);
    QTest::newRow("today") << QDateTime(today, QTime(9, 5)) << "Mất kết nối – số liệu lúc 09:05";
    QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59))
                               << "Mất kết nối – số liệu lúc 23:59 13/12";
    QTest::newRow("last year") << QDateTime(QDate(2025, 12, 31), QTime(18, 0))
                               << "Mất kết nối – số liệu lúc 18:00 31/12/2025";
    QTest::newRow("never") << QDateTime() << "Mất kết nối";
}

void tst_StaleMark::descriptionNamesTheDayWhenNotToday()
{
    QFETCH(QDateTime, confirmedAt);
    QFETCH(QString, description);
    QCOMPARE(StaleMark::describe(confirmedAt, QDate(2026, 12, 14)), description);
}

void tst_StaleMark::keptFiguresStayMarkedWithTheirTimeUntilLive()
{
    ProductFigures figures(QStringLiteral("Lark"));
    StaleMark mark(figures, kGrace);
    const QDateTime written = QDateTime::currentDateTime().addSecs(-60);
    mark.showCached(written);
    QVERIFY(figures.stale()); // at once, no grace
    QVERIFY(figures.disconnected());
    const QString described = StaleMark::describe(written);
    QCOMPARE(figures.staleDescription(), described);
    // A subscription that has never been live keeps the kept document's time.
    mark.setStatus(status(ListenState::Connecting));
    QCOMPARE(figures.staleDescription(), described);
    QTest::qWait(2 * kGrace.count());
    QCOMPARE(figures.staleDescription(), described);
    mark.setStatus(status(ListenState::Live, QDateTime::currentDateTimeUtc()));
    QVERIFY(!figures.stale());
    // Once live, a later break says when the figures were last live, not the kept time.
    const QDateTime live = QDateTime::currentDateTimeUtc();
    mark.setStatus(status(ListenState::Reconnecting, live));
    QTRY_VERIFY(figures.stale());
    QCOMPARE(figures.staleDescription(), StaleMark::describe(live));
}

QTEST_GUILESS_MAIN(tst_StaleMark)
#include "tst_stalemark.moc"
