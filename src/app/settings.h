// The operations behind the panel's settings controls: choose a value, step to the next
// one, toggle auto-arm. Each stores the new value in the state first and then, when
// signed in, sends that one member to the backend; a failed save is not rolled back and
// the realtime listener's poll brings the backend's value back. Run on the action loop;
// never call with `mu` held.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/error.h"

namespace qv {

// Report through the panel themselves.
void setSensitivity(appState& state, firebaseClient& client, const SensitivityLevel& level)
    EXCLUDES(state.mu);
void nextSensitivity(appState& state, firebaseClient& client) EXCLUDES(state.mu);
void toggleAutoArm(appState& state, firebaseClient& client) EXCLUDES(state.mu);
void nextNotificationDelay(appState& state, firebaseClient& client) EXCLUDES(state.mu);
void nextSoundSetting(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// Return the failure for the caller to report; the normalised value stays in the state
// either way.
Error setNotificationDelay(appState& state, firebaseClient& client, int64_t seconds) EXCLUDES(state.mu);
Error setSoundSetting(appState& state, firebaseClient& client, const std::string& identifier)
    EXCLUDES(state.mu);

// How a returned failure is shown: the error's text through setLastError; on success a
// refresh with no message.
void reportSettingSave(appState& state, const Error& err) EXCLUDES(state.mu);

}  // namespace qv
