#include "app/settings.h"

#include <mutex>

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

// Stores one setting and copies the credentials under one hold of `mu`: the value is
// kept locally whether or not the save that follows succeeds.
template <typename Store>
credentials storeSetting(appState& state, Store store) {
  std::lock_guard lock(state.mu);
  store();
  return {state.idToken, state.uid};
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
  const credentials c = storeSetting(state, [&] { state.sensitivity = level; });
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
    std::lock_guard lock(state.mu);
    current = state.sensitivity;
  }
  setSensitivity(state, client, sensitivityAfter(current));
}

void toggleAutoArm(appState& state, firebaseClient& client) {
  bool on = false;
  const credentials c = storeSetting(state, [&] {
    state.autoArmOnLock = !state.autoArmOnLock;
    on = state.autoArmOnLock;
  });
  if (!c.signedIn()) {
    setLastError(state, autoArmSignedOut);
    return;
  }
  Error err = client.patchUserSettings(c.idToken, c.uid, {{"autoArmOnLock", on}});
  if (err) {
    setLastError(state, Error::Wrap(saveAutoArmFailed, err).text());
    return;
  }
  updatePopoverFromState(state, "");
}

Error setNotificationDelay(appState& state, firebaseClient& client, int64_t seconds) {
  const int64_t delay = normalizeNotificationDelay(seconds);
  const credentials c = storeSetting(state, [&] { state.notificationDelaySeconds = delay; });
  if (!c.signedIn()) return Error::New(delaySignedOut);
  return Error::Wrap(saveDelayFailed,
                     client.patchUserSettings(c.idToken, c.uid, {{"notificationDelaySeconds", delay}}));
}

void nextNotificationDelay(appState& state, firebaseClient& client) {
  int64_t current = 0;
  {
    std::lock_guard lock(state.mu);
    current = state.notificationDelaySeconds;
  }
  reportSettingSave(state, setNotificationDelay(state, client, notificationDelayAfter(current)));
}

Error setSoundSetting(appState& state, firebaseClient& client, const std::string& identifier) {
  const std::string sound = normalizeNotificationSound(identifier);
  const credentials c = storeSetting(state, [&] { state.notificationSound = sound; });
  if (!c.signedIn()) return Error::New(soundSignedOut);
  return Error::Wrap(saveSoundFailed,
                     client.patchUserSettings(c.idToken, c.uid, {{"notificationSound", sound}}));
}

void nextSoundSetting(appState& state, firebaseClient& client) {
  std::string current;
  {
    std::lock_guard lock(state.mu);
    current = state.notificationSound;
  }
  reportSettingSave(state, setSoundSetting(state, client, notificationSoundAfter(current)));
}

}  // namespace qv
