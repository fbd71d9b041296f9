#include "app/settings.h"

#include <nlohmann/json.hpp>

#include "app/last_error.h"
#include "app/setting_values.h"
#include "app/view_model.h"

namespace qv {

namespace {

constexpr const char* saveSensitivityFailed = "Save sensitivity failed";
constexpr const char* autoArmSignedOut = "Sign in to change auto-arm setting";
constexpr const char* saveAutoArmFailed = "Save auto-arm setting failed";
constexpr const char* delaySignedOut = "sign in to change notification delay";
constexpr const char* saveDelayFailed = "save notification delay failed";
constexpr const char* soundSignedOut = "sign in to change alert sound";
constexpr const char* saveSoundFailed = "save alert sound failed";

struct credentials {
  std::string idToken;
  std::string uid;
  bool signedIn() const { return !idToken.empty() && !uid.empty(); }
};

// Copied under the same hold of `mu` that stores the setting: the value is kept locally
// whether or not the save that follows succeeds.
credentials credentialsOf(const appState& state) REQUIRES_STATE(state) { return {state.idToken, state.uid}; }

// Sends one settings member to the signed-in account; signed out, nothing is sent and
// the failure is `signedOut`.
Error saveToAccount(firebaseClient& client, const credentials& c, const char* member,
                    const nlohmann::json& value, const char* signedOut, const char* failed) {
  if (!c.signedIn()) return Error::New(signedOut);
  return Error::Wrap(failed, client.patchUserSettings(c.idToken, c.uid, {{member, value}}));
}

}  // namespace

void reportSettingSave(appState& state, const Error& err) {
  if (err) {
    setLastError(state, err.text());
  } else {
    updatePopoverFromState(state, "");
  }
}

void setSensitivity(appState& state, firebaseClient& client, const SensitivityLevel& level) {
  credentials c;
  {
    MutexLock lock(state.mu);
    state.sensitivity = level;
    c = credentialsOf(state);
  }
  if (c.signedIn()) {
    Error err = client.patchUserSettings(c.idToken, c.uid, {{"sensitivity", level}});
    if (err) {
      setLastError(state, Error::Wrap(saveSensitivityFailed, err).text());
      return;
    }
  }
  updatePopoverFromState(state, "");
}

void nextSensitivity(appState& state, firebaseClient& client) {
  SensitivityLevel current;
  {
    MutexLock lock(state.mu);
    current = state.sensitivity;
  }
  setSensitivity(state, client, sensitivityAfter(current));
}

void toggleAutoArm(appState& state, firebaseClient& client) {
  bool on = false;
  credentials c;
  {
    MutexLock lock(state.mu);
    state.autoArmOnLock = !state.autoArmOnLock;
    on = state.autoArmOnLock;
    c = credentialsOf(state);
  }
  reportSettingSave(state,
                    saveToAccount(client, c, "autoArmOnLock", on, autoArmSignedOut, saveAutoArmFailed));
}

Error setNotificationDelay(appState& state, firebaseClient& client, int64_t seconds) {
  const int64_t delay = normalizeNotificationDelay(seconds);
  credentials c;
  {
    MutexLock lock(state.mu);
    state.notificationDelaySeconds = delay;
    c = credentialsOf(state);
  }
  return saveToAccount(client, c, "notificationDelaySeconds", delay, delaySignedOut, saveDelayFailed);
}

void nextNotificationDelay(appState& state, firebaseClient& client) {
  int64_t current = 0;
  {
    MutexLock lock(state.mu);
    current = state.notificationDelaySeconds;
  }
  reportSettingSave(state, setNotificationDelay(state, client, notificationDelayAfter(current)));
}

Error setSoundSetting(appState& state, firebaseClient& client, const std::string& identifier) {
  const std::string sound = normalizeNotificationSound(identifier);
  credentials c;
  {
    MutexLock lock(state.mu);
    state.notificationSound = sound;
    c = credentialsOf(state);
  }
  return saveToAccount(client, c, "notificationSound", sound, soundSignedOut, saveSoundFailed);
}

void nextSoundSetting(appState& state, firebaseClient& client) {
  std::string current;
  {
    MutexLock lock(state.mu);
    current = state.notificationSound;
  }
  reportSettingSave(state, setSoundSetting(state, client, notificationSoundAfter(current)));
}

}  // namespace qv
