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
#include "base/process.h"
#include "base/stop_signal.h"

namespace qv {

// "low", "medium" or "high"; other values are normalised when they enter the state.
using SensitivityLevel = std::string;

struct appState {
  // The clock every operation on this state uses; fixed for the state's life.
  explicit appState(Clock& c = systemClock()) : clock(&c) {}
  appState(const appState&) = delete;
  appState& operator=(const appState&) = delete;

  Clock* const clock;

  std::mutex mu;
  std::mutex refreshMu;

  std::string idToken;
  std::string refreshToken;
  std::string uid;
  std::string email;
  std::string deviceID;
  std::string deviceName;
  std::string activeMacDeviceID;
  bool armed = false;
  bool alertPending = false;
  SensitivityLevel sensitivity;
  bool autoArmOnLock = false;
  int64_t notificationDelaySeconds = 0;
  std::string notificationSound;
  // Present while an alarm sound loops; closing it stops the loop.
  std::optional<StopSignal> soundStopCh;
  // The running keep-awake child, if any.
  std::shared_ptr<ChildProcess> keepAwakeCmd;
  bool pmsetNoSleepEnabled = false;
  // End of the arming countdown; the zero time point means no countdown runs.
  WallTime manualArmIgnoreUntil{};
  bool motionReady = false;
  std::string motionError;
};

// Default settings applied at start-up.
inline constexpr const char* defaultSensitivity = "medium";
inline constexpr int64_t defaultNotificationDelaySeconds = 5;
inline constexpr const char* defaultNotificationSound = "criticalAlarm";

}  // namespace qv
