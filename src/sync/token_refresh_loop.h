// The worker that keeps the ID token fresh while signed in.
#pragma once

#include <chrono>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/stop_signal.h"

namespace qv {

inline constexpr std::chrono::minutes tokenRefreshInterval{45};

// Every 45 minutes of the state's monotonic clock (the first tick 45 minutes after the
// start), refreshes the session's token when signed in; a failure goes to the activity
// log and waits for the next tick. Never returns.
void tokenRefreshLoop(appState& state, firebaseClient& client) EXCLUDES(state.mu);
// The same loop, ending at the first tick after `stop` is closed (tests); null runs for ever.
void tokenRefreshLoop(appState& state, firebaseClient& client, const StopSignal* stop) EXCLUDES(state.mu);

}  // namespace qv
