/*
 * Passes each line to the installed sink or, when there is none, writes it to stdout as UTF-8,
 * with one mutex guarding both paths.
 */
#include "ConsoleLog.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

namespace larkboard {
namespace {

std::mutex &consoleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const QString &)> &consoleSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

} // namespace

void consoleLine(const QString &line)
{
    // The sink is copied under the lock but called after its release, so it may itself call
    // consoleLine() without deadlocking.
    std::function<void(const QString &)> sink;
    {
        const std::lock_guard lock(consoleMutex());
        sink = consoleSink();
        if (!sink) {
            const QByteArray bytes = line.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fflush(stdout);
            return;
        }
    }
    sink(line);
}

void setConsoleSink(std::function<void(const QString &)> sink)
{
    const std::lock_guard lock(consoleMutex());
    consoleSink() = std::move(sink);
}

} // namespace larkboard
