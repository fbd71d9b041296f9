// SIGTERM (a desktop logout), SIGINT and SIGHUP end the application the way Quit does.
// No handler runs inside the signal: the signals stay blocked in every thread and one
// worker takes them with sigwait, so the quit steps run on an ordinary thread.
#pragma once

#include "app/state.h"

namespace qv {

// Blocks the three signals in the calling thread and so in every thread it starts
// afterwards. Call first in main, before any thread exists. Children started through
// base/process get a clean mask.
void blockTerminationSignals();

// Starts the worker that waits for the signals and quits with quitApplication at the
// first one. `state` must live as long as the process.
void startTerminationSignalWatcher(appState& state) EXCLUDES(state.mu);

}  // namespace qv
