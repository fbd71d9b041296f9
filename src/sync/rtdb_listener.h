// The realtime listener: keeps an event stream open on the signed-in user's record and
// hands every event to handleRTDBEvent, reconnecting for the life of the process.
#pragma once

#include <chrono>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/stop_signal.h"
#include "sync/stream_health.h"

namespace qv {

// Waits, on the state's clock, of the listener's loop.
inline constexpr std::chrono::seconds listenerSignedOutWait{5};
inline constexpr std::chrono::seconds listenerFirstRetryDelay{1};
inline constexpr std::chrono::seconds listenerStreamEndedDelay{2};
// How long the listener and the poll may both fail before the owner is told once with a
// notification ("Temporary issue: no connection to the backend"); every failure still
// shows "Temporary issue" on the panel.
inline constexpr std::chrono::seconds lastingFailure{60};

// The worker body started by runApp; never returns. Reports to rtdbStreamHealth().
void startRTDBListener(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// The same loop; returns once `stop` is closed (checked before every connection and
// while a stream is open; a wait on the clock in progress runs to its end first). Each
// stream is tied to the session it was opened for: it is closed as soon as that session
// ends, and its events are not applied after that. Every event, keep-alives included,
// and every end of a stream is reported to `health` (may be null).
void runRTDBListener(appState& state, firebaseClient& client, const StopSignal* stop,
                     streamHealth* health = nullptr) EXCLUDES(state.mu);

}  // namespace qv
