#pragma once

#include <QString>

#include <functional>

namespace larkboard {

/// The program's console log: plain lines on standard output, each flushed as it is written,
/// because log collectors and terminals read it live through a pipe. Never pass a secret here.
void consoleLine(const QString &line);

/// Tests capture console lines by installing a sink; an empty function restores standard output.
void setConsoleSink(std::function<void(const QString &)> sink);

} // namespace larkboard
