// The realtime listener's fallback: reads the whole user record every 3 s while signed
// in and the stream cannot be trusted (streamHealth), and hands it to handleRTDBEvent as
// a "put" at "/", so the state follows the record while the stream is down or stalled.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/stop_signal.h"
#include "sync/stream_health.h"

namespace qv {

inline constexpr std::chrono::seconds fallbackPollPeriod{3};

// The payload of the "put" at "/" that a read user record stands for; none for no
// record (empty, "null") or a body that is not JSON. The record is wrapped as a value,
// not pasted as text, so it cannot reshape the event. Pure; any thread.
std::optional<std::string> fallbackPutPayload(std::string_view record);

// The worker body started by runApp; never returns. Follows rtdbStreamHealth().
void syncRTDBStateFallback(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// The same loop; returns at the first tick after `stop` is closed. A record read for one
// session is not applied once that session has ended. A tick at which `health` (may be
// null: every tick reads) trusts the stream reads nothing.
void runRTDBFallbackPoll(appState& state, firebaseClient& client, const StopSignal* stop,
                         const streamHealth* health = nullptr) EXCLUDES(state.mu);

}  // namespace qv
