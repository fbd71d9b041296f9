// Changes of the user record made elsewhere (the companion device, a login on another
// computer), as the realtime stream and its fallback poll deliver them: merged into the
// state, with what a change calls for: the arming countdown and keep-awake on a remote
// arm, keep-awake and the alarm stopped on a remote disarm, and a sign-out when the
// account has become active on another Mac.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "app/state.h"

namespace qv {

// The change set of one event as a JSON object (one member per name), or none when the
// event changes nothing for certain: what handleRTDBEvent merges. Pure; any thread.
std::optional<nlohmann::json> rtdbChangeSet(std::string_view eventName, std::string_view payload);

// Applies one realtime event: a "put" or "patch" whose payload is {"path", "data"}. Other
// event names (keep-alive, cancel, auth_revoked, ...) and payloads of another shape are
// ignored without a word. The merge and the test for a change are one hold of `mu`, so
// the same change delivered twice (stream and poll) acts once. Any worker; never with
// `mu` held.
void handleRTDBEvent(appState& state, std::string_view eventName, std::string_view payload)
    EXCLUDES(state.mu);

// The same for an event of a stream or poll opened during session `generation` (the
// state's sessionGeneration at the time): dropped once that session has ended, so a
// late event can neither re-arm a signed-out machine nor reach the next account.
void handleRTDBEvent(appState& state, std::string_view eventName, std::string_view payload,
                     uint64_t generation);

// The state's sessionGeneration. Takes `mu`.
uint64_t currentSessionGeneration(appState& state) EXCLUDES(state.mu);

}  // namespace qv
