// appState: the one shared record of the application. Every field below `mu` is read
// and written only with `mu` held; copy what you need, release `mu`, then talk to the
// backend, run a child, sleep or refresh the panel. `refreshMu` serialises token
// refreshes and is always taken before `mu`, never while holding it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/process.h"
#include "base/shutdown.h"
#include "base/stop_signal.h"
#include "host/alert_sound.h"
#include "host/keep_awake.h"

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
  Mutex mu;

  std::string idToken GUARDED_BY(mu);
  std::string refreshToken GUARDED_BY(mu);
  std::string uid GUARDED_BY(mu);
  std::string email GUARDED_BY(mu);
  std::string deviceID GUARDED_BY(mu);
  std::string deviceName GUARDED_BY(mu);
  // The record's activeMacDeviceId: the device that holds the session, Linux laptops included.
  std::string activeMacDeviceID GUARDED_BY(mu);
  bool armed GUARDED_BY(mu) = false;
  bool alertPending GUARDED_BY(mu) = false;
  SensitivityLevel sensitivity GUARDED_BY(mu);
  bool autoArmOnLock GUARDED_BY(mu) = false;
  int64_t notificationDelaySeconds GUARDED_BY(mu) = 0;
  std::string notificationSound GUARDED_BY(mu);
  // End of the arming countdown on the monotonic clock, so a change of the wall clock
  // neither lengthens nor shortens it; the zero time point means no countdown runs.
  MonoTime manualArmIgnoreUntil GUARDED_BY(mu){};
  bool motionReady GUARDED_BY(mu) = false;
  std::string motionError GUARDED_BY(mu);
  // Counts sign-ins and sign-outs, so work started for one session can tell it has ended.
  uint64_t sessionGeneration GUARDED_BY(mu) = 0;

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
