#pragma once

#include "runtime/ConsoleLog.h"

#include <QStringList>

namespace larkboard::test {

/// Collects the console log lines written while it lives, instead of standard output.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        setConsoleSink([this](const QString &line) { lines.append(line); });
    }
    ~ConsoleCapture() { setConsoleSink({}); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    [[nodiscard]] int count(const QString &line) const { return int(lines.count(line)); }

    QStringList lines;
};

} // namespace larkboard::test
