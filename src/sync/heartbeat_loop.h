// The armed guard's sign of life: while armed and signed in, Quivvel writes its heartbeat
// (firebaseClient::writeHeartbeat) at once when it becomes armed and then every minute on
// the monotonic clock, so the backend can tell the owner when it goes silent. A failed
// write waits for the next tick; the log gets one line per failure streak.
#pragma once

#include <chrono>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/clock.h"
#include "base/stop_signal.h"

namespace qv {

inline constexpr std::chrono::seconds heartbeatPeriod{60};

// `changed` is given whenever the armed state or the session changes (runApp forwards
// the state's guardChanged to it). Returns once `stop` (may be null) is closed, at the
// next wake-up or tick.
void runHeartbeat(appState& state, firebaseClient& client, Wakeup& changed, const StopSignal* stop)
    EXCLUDES(state.mu);

}  // namespace qv
