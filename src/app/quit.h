// Quitting: the one way the application ends, whether the user chose Quit or the
// system asked it to end (SIGTERM at logout, SIGINT, SIGHUP). Nothing is written to the
// backend; the record keeps its armed and alert values for the next start.
#pragma once

#include <chrono>

#include "app/state.h"

namespace qv {

// How long quitting waits for the workers that clean up (the motion monitor unlinking
// its ring) before it ends the process regardless.
inline constexpr std::chrono::milliseconds quitCleanupLimit{3000};

// Stops keep-awake and the alarm sound, ends the workers enrolled in `state.shutdown`
// and waits for them, then asks the interface to terminate the process. Only the first
// call does this; later ones (a signal during a Quit) return at once. Any worker; never
// with `mu` held.
void quitApplication(appState& state) EXCLUDES(state.mu);

}  // namespace qv
