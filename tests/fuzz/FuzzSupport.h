#pragma once

// Shared by the fuzz targets. A broken invariant aborts, so libFuzzer stops and keeps the input
// that broke it; the code under test warns about every bad input through Qt's logging, which is
// silenced so that the output stays libFuzzer's own.

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace larkboard::fuzz {

[[noreturn]] inline void invariantBroken(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

inline void silenceQtMessages()
{
    // Qt aborts by itself after a fatal message; everything else is noise here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace larkboard::fuzz

#define FUZZ_EXPECT(condition, what)                                                                                   \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::larkboard::fuzz::invariantBroken(what, __FILE__, __LINE__);                                              \
    } while (false)
