#include "app/arming.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/host_services.h"
#include "app/last_error.h"
#include "app/testing_hooks.h"
#include "app/view_model.h"
#include "base/error.h"

namespace qv {

namespace {

constexpr const char* signInToContinue = "Sign in to continue";
constexpr const char* sensorUnavailable = "Motion sensor unavailable";
constexpr const char* sensorStarting = "Starting motion sensor...";
constexpr const char* armFailed = "Arm failed: ";
constexpr const char* disarmFailed = "Disarm failed: ";

constexpr std::chrono::seconds countdownTick{1};

std::atomic<size_t> countdownWorkers{0};

void arm(appState& state, firebaseClient& client, const std::string& idToken, const std::string& uid) {
  if (Error err = client.setArmed(idToken, uid, true)) {
    setLastError(state, armFailed + err.text());
    return;
  }
  MonoTime until;
  {
    MutexLock lock(state.mu);
    until = state.clock->monotonic() + armCountdownLength;
    state.armed = true;
    state.manualArmIgnoreUntil = until;
  }
  state.guardChanged.wake();
  startKeepAwake(state);
  startArmCountdown(state, until);
  updatePopoverFromState(state, "");
}

void disarm(appState& state, firebaseClient& client, const std::string& idToken, const std::string& uid) {
  // On failure nothing changes here, so an alarm that loops keeps looping.
  if (Error err = client.disarm(idToken, uid)) {
    setLastError(state, disarmFailed + err.text());
    return;
  }
  markDisarmed(state);
  updatePopoverFromState(state, "");
}

}  // namespace

void markDisarmed(appState& state) {
  {
    MutexLock lock(state.mu);
    state.armed = false;
    state.alertPending = false;
    state.manualArmIgnoreUntil = MonoTime{};
  }
  state.guardChanged.wake();
  // Keep-awake stays on: only sign-out, quit, another Mac or a remote disarm stop it.
  stopAlertSound(state);
}

void toggleArm(appState& state, firebaseClient& client) {
  std::string idToken, uid;
  bool armed = false, motionReady = false, motionFailed = false;
  {
    MutexLock lock(state.mu);
    idToken = state.idToken;
    uid = state.uid;
    armed = state.armed;
    motionReady = state.motionReady;
    motionFailed = !state.motionError.empty();
  }
  if (idToken.empty() || uid.empty()) {
    updatePopoverFromState(state, signInToContinue);
    return;
  }
  if (armed) {
    disarm(state, client, idToken, uid);
    return;
  }
  if (!motionReady) {
    updatePopoverFromState(state, motionFailed ? sensorUnavailable : sensorStarting);
    return;
  }
  arm(state, client, idToken, uid);
}

void tickArmCountdown(appState& state, MonoTime until) {
  updatePopoverFromState(state, "");
  for (;;) {
    state.clock->sleepFor(countdownTick);
    bool goOn = false;
    {
      MutexLock lock(state.mu);
      goOn = state.armed && state.manualArmIgnoreUntil == until && state.clock->monotonic() < until;
    }
    updatePopoverFromState(state, "");
    if (!goOn) return;
  }
}

void startArmCountdown(appState& state, MonoTime until) {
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
