#include "app/run_app.h"

#include <thread>

#include "app/action_loop.h"
#include "host/device_identity.h"

namespace qv {

void applyStartupDefaults(appState& state, const std::string& deviceID, const std::string& deviceName) {
  std::lock_guard lock(state.mu);
  state.sensitivity = defaultSensitivity;
  state.autoArmOnLock = false;
  state.notificationDelaySeconds = defaultNotificationDelaySeconds;
  state.notificationSound = defaultNotificationSound;
  state.deviceID = deviceID;
  state.deviceName = deviceName;
}

void runApp(appState& state, firebaseClient& client, appActions& actions) {
  deviceIdentity identity = getMacDeviceIdentity();
  applyStartupDefaults(state, identity.deviceID, identity.deviceName);

  std::thread([&state, &client, &actions] { handleActions(state, client, actions); }).detach();
}

}  // namespace qv
