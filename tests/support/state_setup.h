// Putting an appState where a test starts, through the state's own transitions. Each
// helper then takes the wake-ups its setup gave, so a test sees only the wake-ups of the
// operation it runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/state.h"

namespace qv::testing {

inline void takeWakeups(appState& state) {
  state.sessionChanged.take();
  state.guardChanged.take();
}

// A new session with these tokens and account; settings and the guard stay.
inline uint64_t signInAs(appState& state, const std::string& idToken, const std::string& uid,
                         const std::string& refreshToken = "", const std::string& email = "") {
  const uint64_t generation =
      *state.beginSession({.idToken = idToken, .refreshToken = refreshToken, .uid = uid, .email = email});
  takeWakeups(state);
  return generation;
}

// Armed with a countdown of `countdown` (none: motion counts at once), or disarmed with
// the pending alert and any countdown left alone, as a remote disarm leaves them.
inline void setArmed(appState& state, bool armed,
                     std::optional<std::chrono::nanoseconds> countdown = std::nullopt) {
  if (armed) {
    state.markArmed(state.session().generation, countdown);
  } else {
    state.mergeRemote({.armed = false});
  }
  takeWakeups(state);
}

inline void setAlertPending(appState& state, bool pending) {
  state.mergeRemote({.alertPending = pending});
  takeWakeups(state);
}

// The start-up defaults of the settings.
inline void setDefaultSettings(appState& state) {
  state.setSetting({.sensitivity = defaultSensitivity,
                    .notificationDelaySeconds = defaultNotificationDelaySeconds,
                    .notificationSound = defaultNotificationSound});
}

}  // namespace qv::testing
