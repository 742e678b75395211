#pragma once

// How long start-up takes, step by step: with LARKBOARD_TRACE_STARTUP=1 in the environment (or
// the logging rule "larkboard.startup.info=true") each step below writes one line on standard
// error the first time it is reached, for example
//
//     larkboard.startup: 212.4 ms first frame
//
// the time counted from the start of the process (the kernel's record of it, so the loading of
// the libraries before main is included). Off, a step costs one relaxed atomic load. Safe from
// any thread: gRPC's threads report the connection.

#include <QLoggingCategory>

namespace larkboard {

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

enum class StartupStep {
    SettingsRead,
    ApplicationReady,
    StoreRead,
    KeyringRead,
    /// The Firestore module is loaded (on a thread of its own).
    FirestoreModuleOpened,
    QmlEngineReady,
    FirstFrame,
    /// The signed-in view, compiled once the first frame is out.
    SignedInViewCompiled,
    SignInSent,
    SignInAnswered,
    IdTokenReady,
    ChannelConnected,
    ListenSent,
    FirstSnapshot,
    FirstTotalPainted,
    /// A start that could not sign in at once: the kept figures are on screen.
    LastFiguresPainted,
};

/// Writes the step's line, once per run; later calls for the same step do nothing.
void traceStartup(StartupStep step);

/// Whether the lines are written at all: callers skip work done only to report a step.
[[nodiscard]] bool startupTraceEnabled();

/// The step's words in its line.
[[nodiscard]] const char *startupStepName(StartupStep step);

/// Milliseconds since this process started.
[[nodiscard]] double millisecondsSinceProcessStart();

} // namespace larkboard
