/*
 * The start-up worker's body: it reads the device identity, resets the settings to their defaults,
 * draws the panel, then detaches the motion monitor and the action loop, which share the state and
 * client by reference.
 */
#include "app/run_app.h"

#include <thread>

#include "app/action_loop.h"
#include "app/view_model.h"
#include "host/device_identity.h"
#include "sensing/motion_monitor.h"

namespace qv {

void applyStartupDefaults(appState& state, const std::string& deviceID, const std::string& deviceName) {
  MutexLock lock(state.mu);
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
  // The panel's signed-out look with the default settings, before any worker runs.
  updatePopoverFromState(state, "");

  // The captured references stay valid because main allocates these objects once and never frees
  // them.
  std::thread([&state, &client] { monitorMotion(state, client); }).detach();
  std::thread([&state, &client, &actions] { handleActions(state, client, actions); }).detach();
}

}  // namespace qv
