// How long the open dashboard takes to show the sales history: for 31, 365 and 3,650 daily
// records from the real sales-history service, the time from the answer's arrival to the first
// frame drawn with the new chart, and the process's peak memory. Prints figures, asserts nothing.

#include "DashboardProgram.h"
#include "runtime/ConsoleLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(LarkboardPlugin)

using namespace larkboard;
using namespace larkboard::test;

namespace {

constexpr int Rounds = 5;

/// The peak resident set of this process so far, in MiB, from the kernel's own count.
double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return -1;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The basic render loop draws on this thread, so "the first frame after the change" is well
    // defined and timed on one clock.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The console log would mix a line per fetch into the table.
    setConsoleSink([](const QString &) {});
    DashboardProgram program;
    QQuickWindow *window = program.show();
    if (!window) {
        std::fprintf(stderr, "the dashboard window did not load\n");
        return 1;
    }
    program.open(QStringLiteral("Lark"));
    if (!waitFor([&] { return !program.history->listData().isEmpty(); }, 20000)) {
        std::fprintf(stderr, "no answer from the sales-history service\n");
        return 1;
    }

    // The answer arrives when its reply finishes; the manager reports it before the controller
    // reads it, so this is the earliest moment the program has the whole answer.
    QElapsedTimer clock;
    clock.start();
    qint64 arrived = -1;
    QObject::connect(&program.network, &QNetworkAccessManager::finished, &app,
                     [&](QNetworkReply *) { arrived = clock.nsecsElapsed(); });
    qint64 changed = -1;
    QObject::connect(program.history, &DateTimeController::listDataChanged, &app, [&] {
        if (!program.history->listData().isEmpty())
            changed = clock.nsecsElapsed();
    });
    qint64 shown = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (changed >= 0 && shown < 0)
            shown = clock.nsecsElapsed();
    });

    QTextStream out(stdout);
    out << "records  answer->chart data (ms)  answer->first frame with the chart (ms, median of " << Rounds
        << ")  peak memory (MiB)\n";
    const QDate end(2026, 12, 14);
    for (const int days : {31, 365, 3650}) {
        program.history->setStartDateText(end.addDays(1 - days).toString(QStringLiteral("yyyy/MM/dd")));
        program.history->setEndDateText(end.toString(QStringLiteral("yyyy/MM/dd")));
        QList<double> toData;
        QList<double> toFrame;
        for (int round = 0; round < Rounds; ++round) {
            arrived = changed = -1;
            shown = -1;
            program.history->fetchData(QStringLiteral("Lark"));
            if (!waitFor([&] { return shown >= 0; }, 30000)) {
                std::fprintf(stderr, "%d records: no frame with the chart\n", days);
                return 1;
            }
            if (program.history->saleDataList().size() != days) {
                std::fprintf(stderr, "%d records asked, %lld received\n", days,
                             static_cast<long long>(program.history->saleDataList().size()));
                return 1;
            }
            toData.append((changed - arrived) / 1e6);
            toFrame.append((shown - arrived) / 1e6);
            // Let the 100 ms animation end, as a user would see it, before the next round.
            waitFor([] { return false; }, 150);
        }
        std::sort(toData.begin(), toData.end());
        std::sort(toFrame.begin(), toFrame.end());
        out << QString::asprintf("%7d  %23.1f  %13.1f (min %.1f, max %.1f)  %17.1f\n", days, toData[Rounds / 2],
                                 toFrame[Rounds / 2], toFrame.first(), toFrame.last(), peakMemoryMiB());
        out.flush();
    }
    return 0;
}
