#pragma once

#include <QString>

#include <optional>

namespace larkboard {

struct MainReferences;

/// The start-up steps that create and start the controllers, in their fixed order, after the
/// store is open and before the root view is first built. Returns the error that ended it.
[[nodiscard]] std::optional<QString> runControllerStartup(MainReferences &references);

/// The whole program: command line, settings, store, controllers, window, event loop.
int runApplication(int argc, char *argv[]);

} // namespace larkboard
