// appState: the one shared record of the application. Every field below `mu` is read
// and written only with `mu` held; copy what you need, release `mu`, then talk to the
// backend, run a child, sleep or refresh the panel. `refreshMu` serialises token
// refreshes and is always taken before `mu`, never while holding it.
//
// Lock order: refreshMu, then mu, then the alarm loop's own lock (alarmSound's, taken
// by its track and tracked under mu). The keep-awake holder's start and stop never run
// under mu: they run child processes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/process.h"
#include "base/shutdown.h"
#include "base/stop_signal.h"
#include "host/alert_sound.h"
#include "host/keep_awake.h"

// A field of the shared record: guarded by the state's `mu` and by the process-wide
// mark `stateLockHeld` that locking `mu` takes along (base/mutex.h), so no function can
// read it under the lock and still start a child or call the backend.
#define GUARDED_BY_STATE GUARDED_BY(mu) GUARDED_BY(::qv::stateLockHeld)
// For functions that expect `s.mu` held.
#define REQUIRES_STATE(s) REQUIRES((s).mu, ::qv::stateLockHeld)

namespace qv {

// "low", "medium" or "high"; other values are normalised when they enter the state.
using SensitivityLevel = std::string;

struct appState {
  // The clock every operation on this state uses; fixed for the state's life.
  explicit appState(Clock& c = systemClock()) : clock(&c), keepAwake(c) {}
  appState(const appState&) = delete;
  appState& operator=(const appState&) = delete;

  Clock* const clock;
  // How quitting ends the workers that must clean up first; synchronises itself.
  shutdownCoordinator shutdown;
  // The keep-awake holder and the alarm loop lock themselves; use them without `mu`,
  // except the alarm's track and tracked, which may run under it.
  keepAwakeHolder keepAwake;
  alarmSoundLoop alarmSound;

  Mutex refreshMu ACQUIRED_BEFORE(mu);
  StateMutex mu;

  std::string idToken GUARDED_BY_STATE;
  std::string refreshToken GUARDED_BY_STATE;
  std::string uid GUARDED_BY_STATE;
  std::string email GUARDED_BY_STATE;
  std::string deviceID GUARDED_BY_STATE;
  std::string deviceName GUARDED_BY_STATE;
  // The record's activeMacDeviceId: the device that holds the session, Linux laptops included.
  std::string activeMacDeviceID GUARDED_BY_STATE;
  bool armed GUARDED_BY_STATE = false;
  bool alertPending GUARDED_BY_STATE = false;
  SensitivityLevel sensitivity GUARDED_BY_STATE;
  bool autoArmOnLock GUARDED_BY_STATE = false;
  int64_t notificationDelaySeconds GUARDED_BY_STATE = 0;
  std::string notificationSound GUARDED_BY_STATE;
  // End of the arming countdown on the monotonic clock, so a change of the wall clock
  // neither lengthens nor shortens it; the zero time point means no countdown runs.
  MonoTime manualArmIgnoreUntil GUARDED_BY_STATE{};
  bool motionReady GUARDED_BY_STATE = false;
  std::string motionError GUARDED_BY_STATE;
  // Counts sign-ins and sign-outs, so work started for one session can tell it has ended.
  uint64_t sessionGeneration GUARDED_BY_STATE = 0;

  // Given, once `mu` is released, by whoever changes `armed`, `alertPending` or the
  // session: the motion monitor waits on it. Lock-free to use; locks itself.
  Wakeup guardChanged;
  // Given, once `mu` is released, by whoever changes `sessionGeneration`: the realtime
  // listener's open stream ends on it.
  Wakeup sessionChanged;
};

// Default settings applied at start-up.
inline constexpr const char* defaultSensitivity = "medium";
inline constexpr int64_t defaultNotificationDelaySeconds = 5;
inline constexpr const char* defaultNotificationSound = "criticalAlarm";

}  // namespace qv
