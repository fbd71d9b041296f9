/*
 * Starts, restores and ends the signed-in session. Each session start or end changes the state's
 * generation. Slow work (token refresh, backend login, secret-store writes) captures the
 * generation it began under and writes only while that generation is still current, so a sign-in
 * or sign-out made in the meantime wins. Ending a session always deletes the stored token and
 * stops keep-awake and the alarm.
 */
#include "app/session.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "app/host_services.h"
#include "app/last_error.h"
#include "app/machine_texts.h"
#include "app/setting_values.h"
#include "app/testing_hooks.h"
#include "app/view_model.h"
#include "backend/refused_call.h"
#include "backend/secret_store.h"
#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {

namespace {

// Shown at most once per process, so an unreachable secret store does not repeat its warning on
// every sign-in; the testing hook resets it.
std::atomic<bool> notRememberedShown{false};

constexpr const char* sessionMovedLine = "session moved to another Mac; local session signed out";

uint64_t currentGeneration(appState& state) { return state.session().generation; }

sessionStart startFromLogin(const loginUserResponse& login, const std::string& idToken,
                            const std::string& refreshToken) {
  return {.idToken = idToken,
          .refreshToken = trimmed(refreshToken),
          .uid = login.uid,
          .email = login.email,
          .record = sessionStart::accountRecord{.armed = login.armed,
                                                .autoArmOnLock = login.autoArmOnLock,
                                                .notificationDelaySeconds = login.notificationDelaySeconds,
                                                .sensitivity = login.sensitivity,
                                                .notificationSound = login.notificationSound,
                                                .activeMacDeviceID = login.activeMacDeviceId}};
}

// Writes the login unless `onlyIfGeneration` is given and a session started or ended
// since then. Returns the new generation, or none when it did not write.
std::optional<uint64_t> writeLogin(appState& state, const loginUserResponse& login,
                                   const std::string& idToken, const std::string& refreshToken,
                                   std::optional<uint64_t> onlyIfGeneration) {
  // Keep-awake starts only when the session was actually written, so a stale restore never turns
  // it on.
  std::optional<uint64_t> generation =
      state.beginSession(startFromLogin(login, idToken, refreshToken), onlyIfGeneration);
  if (generation) startKeepAwake(state);
  return generation;
}

// The returned check reads the generation when the secret store calls it, not when the lambda is
// made; `state` must outlive it.
auto isGeneration(appState& state, uint64_t generation) {
  return [&state, generation] { return currentGeneration(state) == generation; };
}

// One restore attempt's outcome.
enum class attempt { done, retry };

attempt restoreOnce(appState& state, firebaseClient& client, uint64_t startGeneration) {
  Result<std::string> loaded = loadRefreshToken();
  if (!loaded.ok()) {
    appendLogLine("load refresh token failed: " + loaded.err.text());
    return attempt::done;
  }
  const std::string stored = loaded.value;
  // An empty stored token means nothing was remembered, so there is nothing to restore.
  if (stored.empty()) return attempt::done;

  // Only a backend that refuses the token proves it is no good; a network that is not
  // up yet must not sign the owner out.
  Result<fbAuthResponse> fresh = client.refreshIDToken(stored);
  if (!fresh.ok()) {
    appendLogLine("refresh token failed: " + fresh.err.text());
    if (!isCredentialRefusal(fresh.err)) return attempt::retry;
    // Deleted only if no newer sign-in or sign-out happened, so it never removes the token of a
    // session started in the meantime.
    deleteRefreshTokenIf(isGeneration(state, startGeneration));
    return attempt::done;
  }
  std::string refreshToken = stored;
  const std::string renewed = trimmed(fresh.value.refreshToken);
  // The backend may hand back a new refresh token. It is saved only when it differs, and the
  // session uses it even if saving fails.
  if (!renewed.empty() && renewed != stored) {
    refreshToken = renewed;
    if (Error err = saveRefreshTokenIf(renewed, isGeneration(state, startGeneration))) {
      appendLogLine("save refreshed token failed: " + err.text());
    }
  }

  const sessionSnapshot device = state.session();
  Result<loginUserResponse> login = client.loginUser(fresh.value.idToken, device.deviceID, device.deviceName);
  if (!login.ok()) {
    appendLogLine("auto login failed: " + login.err.text());
    if (!isCredentialRefusal(login.err)) return attempt::retry;
    deleteRefreshTokenIf(isGeneration(state, startGeneration));
    return attempt::done;
  }
  // A sign-in or sign-out while this ran is the user's newer word.
  writeLogin(state, login.value, fresh.value.idToken, refreshToken, startGeneration);
  return attempt::done;
}

}  // namespace

uint64_t applyLogin(appState& state, const loginUserResponse& login, const std::string& idToken,
                    const std::string& refreshToken) {
  // Without a generation condition beginSession is expected to write, so the optional is
  // dereferenced directly.
  return *writeLogin(state, login, idToken, refreshToken, std::nullopt);
}

void signIn(appState& state, firebaseClient& client) {
  updatePopoverFromState(state, signingInMessage);
  Result<fbAuthResponse> auth = client.signInWithGoogle();
  if (!auth.ok()) {
    setLastError(state, "Sign-in failed: " + auth.err.text());
    return;
  }
  const sessionSnapshot device = state.session();
  Result<loginUserResponse> login = client.loginUser(auth.value.idToken, device.deviceID, device.deviceName);
  if (!login.ok()) {
    setLastError(state, "Login failed: " + login.err.text());
    return;
  }
  const uint64_t generation = applyLogin(state, login.value, auth.value.idToken, auth.value.refreshToken);

  std::string message;
  // Saved only while this sign-in's generation is current, so a sign-out in between does not leave
  // a token behind for the next restore.
  if (Error err = saveRefreshTokenIf(auth.value.refreshToken, isGeneration(state, generation))) {
    appendLogLine("save refresh token failed: " + err.text());
    if (isSecretStoreUnreachable(err) && !notRememberedShown.exchange(true))
      message = sessionNotRememberedMessage;
  }
  updatePopoverFromState(state, message);
}

void restoreSession(appState& state, firebaseClient& client) {
  updatePopoverFromState(state, restoringSessionMessage);
  const uint64_t startGeneration = currentGeneration(state);
  // Backoff: with a first delay d the waits are d, 2d, 4d and so on, capped at
  // restoreMaxRetryDelay. Only failures that are not credential refusals loop.
  std::chrono::seconds delay = restoreFirstRetryDelay;
  while (restoreOnce(state, client, startGeneration) == attempt::retry) {
    appendLogLine("session restore will retry in " + std::to_string(delay.count()) + "s");
    state.clock->sleepFor(delay);
    delay = std::min<std::chrono::seconds>(delay * 2, restoreMaxRetryDelay);
    if (currentGeneration(state) != startGeneration) break;  // signed in or out meanwhile
    updatePopoverFromState(state, restoringSessionMessage);
  }
  // Reached on every exit (success, refusal, an unreadable store or a session change), so the
  // restoring text never stays behind.
  updatePopoverFromState(state, "");
}

void signOut(appState& state) { endSession(state, sessionEnd::signedOut); }

void endSession(appState& state, sessionEnd reason) {
  // Ends the session in the state first, then releases the local side. The remote-change path
  // calls releaseEndedSession alone, after its merge reports that the session moved.
  state.endSession(reason);
  releaseEndedSession(state, reason);
}

void releaseEndedSession(appState& state, sessionEnd reason) {
  // Deleted without a generation check, since the session is over in every case that reaches here.
  deleteRefreshToken();
  stopKeepAwake(state);
  stopAlertSound(state);
  if (reason == sessionEnd::movedElsewhere) {
    appendLogLine(sessionMovedLine);
    updatePopoverFromState(state, machineText.signedOutElsewhere);
  } else {
    updatePopoverFromState(state, "");
  }
}

namespace testing {
void resetSessionNotices() { notRememberedShown.store(false); }
}  // namespace testing

}  // namespace qv
