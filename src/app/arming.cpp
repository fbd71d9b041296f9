/*
 * Arms and disarms the signed-in session through the backend client, then records the result in
 * the app state and redraws the panel. A backend failure is stored as the last error with an "Arm
 * failed" or "Disarm failed" prefix and changes nothing else. An accepted arm starts keep-awake
 * and, when a countdown is given, a detached worker that redraws the panel once a second until the
 * countdown ends or is replaced. countdownWorkers counts those workers for the testing hook.
 */
#include "app/arming.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/host_services.h"
#include "app/last_error.h"
#include "app/panel_messages.h"
#include "app/testing_hooks.h"
#include "app/view_model.h"
#include "base/error.h"

namespace qv {

namespace {

constexpr const char* armFailed = "Arm failed: ";
constexpr const char* disarmFailed = "Disarm failed: ";

constexpr std::chrono::seconds countdownTick{1};

std::atomic<size_t> countdownWorkers{0};

void arm(appState& state, firebaseClient& client, const sessionSnapshot& session) {
  if (Error err = client.setArmed(session.idToken, session.uid, true)) {
    setLastError(state, armFailed + err.text());
    return;
  }
  markArmed(state, session.generation, armCountdownLength);
}

void disarm(appState& state, firebaseClient& client, const sessionSnapshot& session) {
  // On failure nothing changes here, so an alarm that loops keeps looping.
  if (Error err = client.disarm(session.idToken, session.uid)) {
    setLastError(state, disarmFailed + err.text());
    return;
  }
  markDisarmed(state);
  updatePopoverFromState(state, "");
}

}  // namespace

void markArmed(appState& state, uint64_t generation, std::optional<std::chrono::nanoseconds> countdown) {
  // A sign-out while the backend request ran has the last word: that session stays
  // disarmed.
  MonoTime until;
  // Keep-awake and the countdown start only when the state accepts the arm; the panel is redrawn
  // either way.
  if (state.markArmed(generation, countdown, &until)) {
    startKeepAwake(state);
    if (countdown) startArmCountdown(state, until);
  }
  updatePopoverFromState(state, "");
}

void markDisarmed(appState& state) {
  state.markDisarmed();
  // Keep-awake stays on: only sign-out, quit, another Mac or a remote disarm stop it.
  stopAlertSound(state);
}

void toggleArm(appState& state, firebaseClient& client) {
  const stateSnapshot now = state.snapshot();
  if (!now.session.signedIn()) {
    updatePopoverFromState(state, signInToContinueMessage);
    return;
  }
  // The armed check comes before the motion check, so a session that is already armed can be
  // disarmed even while the sensor is not ready.
  if (now.guard.armed) {
    disarm(state, client, now.session);
    return;
  }
  if (!now.guard.motionReady) {
    // An empty motion error means the sensor is still starting; any text means it failed.
    updatePopoverFromState(
        state, now.guard.motionError.empty() ? startingMotionSensorMessage : motionSensorUnavailableMessage);
    return;
  }
  arm(state, client, now.session);
}

void tickArmCountdown(appState& state, MonoTime until) {
  updatePopoverFromState(state, "");
  for (;;) {
    state.clock->sleepFor(countdownTick);
    const guardSnapshot guard = state.guard();
    // A re-arm with a different end also stops this worker. The redraw after the check lets the
    // panel show the final state before the worker returns.
    const bool goOn = guard.armed && guard.countdownEnd == until && state.clock->monotonic() < until;
    updatePopoverFromState(state, "");
    if (!goOn) return;
  }
}

void startArmCountdown(appState& state, MonoTime until) {
  // The count is raised before the thread starts, so the testing hook sees the worker at once.
  countdownWorkers.fetch_add(1);
  std::thread([&state, until] {
    tickArmCountdown(state, until);
    countdownWorkers.fetch_sub(1);
  }).detach();
}

namespace testing {
size_t runningArmCountdowns() { return countdownWorkers.load(); }
}  // namespace testing

}  // namespace qv
