// Arming and disarming from the panel, and the arming countdown that keeps the panel's
// countdown text current while motion is still ignored.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/state.h"
#include "backend/firebase_client.h"

namespace qv {

// How long after an arm motion is ignored.
inline constexpr std::chrono::seconds armCountdownLength{5};

// Arms when the copied state says disarmed, disarms otherwise; reports its own outcome
// through the panel. Runs on the action loop; never call with `mu` held.
void toggleArm(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// The local half of an arm the backend has accepted, shared by the panel and the
// screen-lock monitor: arms session `generation` with a countdown of `countdown` (none:
// motion counts at once), starts keep-awake and the countdown worker, and refreshes the
// panel. Once that session has ended nothing is armed. Never call with `mu` held.
void markArmed(appState& state, uint64_t generation, std::optional<std::chrono::nanoseconds> countdown)
    EXCLUDES(state.mu);

// The local half of a disarm the backend has accepted, shared by the panel and the
// screen-lock monitor: clears `armed`, the pending alert and the countdown, then stops the
// alarm sound. Keep-awake stays on. Never call with `mu` held.
void markDisarmed(appState& state) EXCLUDES(state.mu);

// The countdown worker's body: refreshes the panel now and once per second of the
// state's clock, and returns at the first tick at which `until` has passed, the state
// is disarmed, or a newer arm has stored another deadline.
void tickArmCountdown(appState& state, MonoTime until) EXCLUDES(state.mu);

// Runs tickArmCountdown on a new, detached worker. `state` must outlive the worker.
void startArmCountdown(appState& state, MonoTime until) EXCLUDES(state.mu);

}  // namespace qv
