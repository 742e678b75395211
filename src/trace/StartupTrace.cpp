#include "StartupTrace.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <atomic>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace larkboard {

// Off unless asked for: info lines of this category are not written by default.
Q_LOGGING_CATEGORY(lcStartup, "larkboard.startup", QtWarningMsg)

namespace {

constexpr std::size_t kStepCount = static_cast<std::size_t>(StartupStep::LastFiguresPainted) + 1;

std::array<std::atomic<bool>, kStepCount> &reachedSteps()
{
    static std::array<std::atomic<bool>, kStepCount> reached{};
    return reached;
}

double bootClockMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The kernel records a process's start in clock ticks since boot (field 22 of /proc/self/stat,
// counted after the command name, which may itself hold spaces and parentheses).
double processStartMilliseconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return bootClockMilliseconds();
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return bootClockMilliseconds();
    // Fields after the name start at the third (state); the start time is the 22nd.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    constexpr qsizetype kStartTimeIndex = 22 - 3;
    bool ok = false;
    const qulonglong ticks = fields.size() > kStartTimeIndex ? fields.at(kStartTimeIndex).toULongLong(&ok) : 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0)
        return bootClockMilliseconds();
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(ticksPerSecond);
}

bool enabledFromEnvironment()
{
    if (qEnvironmentVariable("LARKBOARD_TRACE_STARTUP") == QLatin1String("1"))
        const_cast<QLoggingCategory &>(lcStartup()).setEnabled(QtInfoMsg, true);
    return lcStartup().isInfoEnabled();
}

} // namespace

const char *startupStepName(StartupStep step)
{
    switch (step) {
    case StartupStep::SettingsRead:
        return "settings read";
    case StartupStep::ApplicationReady:
        return "QGuiApplication ready";
    case StartupStep::StoreRead:
        return "store read";
    case StartupStep::KeyringRead:
        return "keyring read";
    case StartupStep::FirestoreModuleOpened:
        return "Firestore module opened";
    case StartupStep::QmlEngineReady:
        return "QML engine ready";
    case StartupStep::FirstFrame:
        return "first frame";
    case StartupStep::SignedInViewCompiled:
        return "signed-in view compiled";
    case StartupStep::SignInSent:
        return "sign-in request sent";
    case StartupStep::SignInAnswered:
        return "sign-in answered";
    case StartupStep::IdTokenReady:
        return "ID token ready";
    case StartupStep::ChannelConnected:
        return "gRPC channel connected";
    case StartupStep::ListenSent:
        return "Listen sent";
    case StartupStep::FirstSnapshot:
        return "first snapshot received";
    case StartupStep::FirstTotalPainted:
        return "first total painted";
    case StartupStep::LastFiguresPainted:
        return "last known figures painted";
    }
    return "?";
}

double millisecondsSinceProcessStart()
{
    static const double start = processStartMilliseconds();
    return bootClockMilliseconds() - start;
}

bool startupTraceEnabled()
{
    static const bool enabled = enabledFromEnvironment();
    return enabled;
}

void traceStartup(StartupStep step)
{
    if (!startupTraceEnabled())
        return;
    if (reachedSteps()[static_cast<std::size_t>(step)].exchange(true, std::memory_order_relaxed))
        return;
    // Steps come from several threads (the main one, the QML loader's, gRPC's, the module's). The
    // time is taken and the line written under one lock, so the lines' order is their times'
    // order: otherwise a thread could take its time, be overtaken, and write after a later step.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    qCInfo(lcStartup, "%.1f ms %s", millisecondsSinceProcessStart(), startupStepName(step));
}

} // namespace larkboard
