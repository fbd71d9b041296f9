// The core's two calls into the interface's updater: start it once after start-up, and
// ask it for a check each time the user picks "Check for Updates...".
#pragma once

#include "base/mutex.h"

namespace qv {

// Asks the interface to create its updater; runs on a worker of its own at start-up.
void startSparkleUpdater() EXCLUDES(stateLockHeld);

// Asks the interface for one update check; runs on a new worker per request. Repeated
// requests are all passed on.
void checkForUpdates() EXCLUDES(stateLockHeld);

}  // namespace qv
