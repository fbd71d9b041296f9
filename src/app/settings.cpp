/*
 * Panel-facing setting operations. Each writes the value into the state through one transition,
 * which hands back the session copied in that same hold, and then patches just that member on the
 * account when the copy is signed in. Sensitivity reports its own result. The delay and sound
 * setters return an Error, which the stepping actions pass to reportSettingSave, and auto-arm goes
 * through the same report.
 */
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

// The session is copied in the same hold of `mu` that stores the setting (setSetting):
// the value is kept locally whether or not the save that follows succeeds.
using credentials = sessionSnapshot;

// Sends one settings member to the signed-in account; signed out, nothing is sent and
// the failure is `signedOut`.
Error saveToAccount(firebaseClient& client, const credentials& c, const char* member,
                    const nlohmann::json& value, const char* signedOut, const char* failed) {
  // The check is made on the copy, not the live state, so the save uses the tokens of the hold
  // that stored the value; the signed-out text is what the panel then shows.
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
  // Signed out, nothing is sent and the panel refreshes with no message, unlike the other setters,
  // whose signed-out case is reported as an error.
  const credentials c = state.setSetting({.sensitivity = level});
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
  setSensitivity(state, client, sensitivityAfter(state.settings().sensitivity));
}

void toggleAutoArm(appState& state, firebaseClient& client) {
  bool on = false;
  // The flip and the session copy come from one hold of mu, so `on` is exactly the value this call
  // stored and sends.
  const credentials c = state.toggleAutoArmOnLock(on);
  reportSettingSave(state,
                    saveToAccount(client, c, "autoArmOnLock", on, autoArmSignedOut, saveAutoArmFailed));
}

Error setNotificationDelay(appState& state, firebaseClient& client, int64_t seconds) {
  // An unlisted value such as 7 is stored and sent as 5.
  const int64_t delay = normalizeNotificationDelay(seconds);
  const credentials c = state.setSetting({.notificationDelaySeconds = delay});
  return saveToAccount(client, c, "notificationDelaySeconds", delay, delaySignedOut, saveDelayFailed);
}

void nextNotificationDelay(appState& state, firebaseClient& client) {
  reportSettingSave(
      state,
      setNotificationDelay(state, client, notificationDelayAfter(state.settings().notificationDelaySeconds)));
}

Error setSoundSetting(appState& state, firebaseClient& client, const std::string& identifier) {
  const std::string sound = normalizeNotificationSound(identifier);
  const credentials c = state.setSetting({.notificationSound = sound});
  return saveToAccount(client, c, "notificationSound", sound, soundSignedOut, saveSoundFailed);
}

void nextSoundSetting(appState& state, firebaseClient& client) {
  reportSettingSave(
      state, setSoundSetting(state, client, notificationSoundAfter(state.settings().notificationSound)));
}

}  // namespace qv
