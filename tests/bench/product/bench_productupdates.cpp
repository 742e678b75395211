// Writes 1,000 new totals to the Lark document as fast as the back office can, while a window
// shows both cards, and prints the last total displayed, how long it took to show it after the
// last write, and the process's peak memory before and after.
#include "ProductPeers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// Drives the whole path from a document write to the text on a card within one process: an admin
// client writes, the signed-in product client listens, and a QML window displays the totals. The
// order matters: both documents are seeded before listening starts, and the memory baseline is
// taken only once the window is exposed and a seeded value has come through. Success depends on
// the final text alone, so intermediate totals may go undisplayed.
Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

constexpr int Writes = 1000;

// VmHWM is a high-water mark that doesn't fall when memory is freed, so two readings differ only
// if the later work exceeded the earlier peak. The unit stays in the result: "VmHWM:   81234 kB"
// gives "81234 kB".
QString peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    }
    return QStringLiteral("unknown");
}

const QByteArray Strip = R"(
import QtQuick
import Larkboard
Window {
    width: 280; height: 300; visible: true
    Column {
        width: 270
        ProductRealTimeItem {
            objectName: "larkCard"; width: parent.width; sizeUnit: 1000
            figures: ProductItemController.lark; isSelected: false
        }
        ProductRealTimeItem {
            width: parent.width; sizeUnit: 1000
            figures: ProductItemController.larkS; isSelected: false
        }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const EmulatorEnvironment environment = EmulatorEnvironment::fromEnvironment();
    EmulatorAdmin admin(environment);
    const QString password = QStringLiteral("pw-") + uniqueSuffix();
    const QString email = QStringLiteral("chief-%1@larkboard.test").arg(uniqueSuffix());
    const QString larkId = freshDocumentId(QStringLiteral("Lark"));
    const QString larkSId = freshDocumentId(QStringLiteral("LarkS"));
    (void)admin.createAccount(email, password);
    admin.writeDocument(QStringLiteral("LARK"), larkId, productFields(0, 0, 0, {}));
    // Seeded with 1 rather than 0, so that the wait below can tell a delivered snapshot from an
    // untouched zero.
    admin.writeDocument(QStringLiteral("LARKS"), larkSId, productFields(1, 0, 0, {}));

    setConsoleSink([](const QString &) {}); // the Lark total line per snapshot is not measured here
    ProductClient client(environment, larkId, larkSId);
    client.signIn(email, password);
    client.products->onStartListner();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(Strip);
    // value(0) yields null when the QML failed to load, which the next check turns into exit code
    // 1.
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    QObject *shown = window->findChild<QObject *>(QStringLiteral("saleDataText"));
    const auto displayed = [shown] { return shown->property("text").toString(); };
    if (!QTest::qWaitFor([&] { return client.products->saleDataLarkS() == 1; }, 20000))
        return 1;
    QTest::qWait(500);
    const QString before = peakMemory();

    QElapsedTimer writing;
    writing.start();
    // The second figure cycles through 0 to 6 while the total climbs; the last write carries 1000
    // and 1000 % 7 = 6.
    for (int write = 1; write <= Writes; ++write) {
        admin.writeDocument(QStringLiteral("LARK"), larkId, productFields(write, write % 7, 3, {}));
    }
    const qint64 writeTime = writing.elapsed();
    QElapsedTimer showing;
    showing.start();
    const QString last = QString::number(Writes);
    // qWait keeps the event loop running, without which the card could not update. The comparison
    // is on text, so the card must show exactly "1000".
    while (displayed() != last && showing.elapsed() < 30000)
        QTest::qWait(1);
    const qint64 showTime = showing.elapsed();
    // Work still trailing after the last total counts towards the peak, but not towards showTime,
    // which is already taken.
    QTest::qWait(500);

    std::printf("writes: %d in %lld ms\n", Writes, static_cast<long long>(writeTime));
    std::printf("final displayed value: %s (last written %s)\n", qPrintable(displayed()), qPrintable(last));
    std::printf("time to show it after the last write: %lld ms\n", static_cast<long long>(showTime));
    std::printf("peak memory before: %s, after: %s\n", qPrintable(before), qPrintable(peakMemory()));
    setConsoleSink({});
    // The text is read afresh, so a total that appears during the final half second still passes.
    return displayed() == last ? 0 : 1;
}
