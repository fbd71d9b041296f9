// The session's life: the browser sign-in, the silent restore at start-up from the
// stored refresh token, and sign-out. Each refreshes the panel itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/panel_messages.h"
#include "app/state.h"
#include "backend/firebase_client.h"

namespace qv {

// Shown once per process when a sign-in works but no secret store can keep it.
inline constexpr const char* sessionNotRememberedMessage =
    "Signed in for now: no keyring to remember this session";

// Restore retries after a failure that is not the backend refusing the token: the delay
// starts here, doubles, and stops growing at the cap.
inline constexpr std::chrono::seconds restoreFirstRetryDelay{5};
inline constexpr std::chrono::minutes restoreMaxRetryDelay{5};

// The browser sign-in, run on a worker of its own per sign-in action (it may wait
// minutes). Failures show "Temporary issue" and leave the state as it was.
void signIn(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// The start-up restore, run once on a worker of its own. A token the backend refuses is
// deleted; a network that is not up yet is waited out (growing delays on the state's
// clock) until the restore succeeds, is refused, or a sign-in or sign-out happens.
void restoreSession(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// Ends the session on this machine only (nothing is sent to the backend): the state's
// endSession, then what releaseEndedSession does. The panel's sign-out runs it on the
// action loop with sessionEnd::signedOut.
void endSession(appState& state, sessionEnd reason) EXCLUDES(state.mu);
void signOut(appState& state) EXCLUDES(state.mu);

// What follows a session's end in the state, whichever transition ended it: deletes the
// stored token, stops keep-awake and the sound, and refreshes the panel. A session moved
// to another computer also says so, in the activity log and on the panel; a sign-out
// refreshes the panel without a message.
void releaseEndedSession(appState& state, sessionEnd reason) EXCLUDES(state.mu);

// Writes the account part of the state from a successful login in one critical
// section (settings normalised, `alertPending` false) and starts keep-awake. Returns the
// new session's generation.
uint64_t applyLogin(appState& state, const loginUserResponse& login, const std::string& idToken,
                    const std::string& refreshToken);

}  // namespace qv
