#include "startup/run_app.h"

#include <thread>

#include "app/action_loop.h"
#include "app/session.h"
#include "app/update_checks.h"
#include "app/view_model.h"
#include "base/thread_name.h"
#include "host/device_identity.h"
#include "host/system_libraries.h"
#include "monitors/lock_monitor.h"
#include "monitors/motion_monitor.h"
#include "sync/heartbeat_loop.h"
#include "sync/rtdb_fallback_poll.h"
#include "sync/rtdb_listener.h"
#include "sync/token_refresh_loop.h"

namespace qv {

void applyStartupDefaults(appState& state, const std::string& deviceID, const std::string& deviceName) {
  state.setSetting({.sensitivity = defaultSensitivity,
                    .autoArmOnLock = false,
                    .notificationDelaySeconds = defaultNotificationDelaySeconds,
                    .notificationSound = defaultNotificationSound});
  state.setDevice(deviceID, deviceName);
}

void runApp(appState& state, firebaseClient& client, appActions& actions) {
  prepareSystemLibraries();
  deviceIdentity identity = getMacDeviceIdentity();
  applyStartupDefaults(state, identity.deviceID, identity.deviceName);
  // The panel's signed-out look with the default settings, before any worker runs.
  updatePopoverFromState(state, "");

  std::thread(startSparkleUpdater).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-tokens");
    tokenRefreshLoop(state, client);
  }).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-restore");
    restoreSession(state, client);
  }).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-lock");
    monitorLock(state, client);
  }).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-stream");
    startRTDBListener(state, client);
  }).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-poll");
    syncRTDBStateFallback(state, client);
  }).detach();
  std::thread([&state, &client] {
    nameThisThread("qv-motion");
    monitorMotion(state, client);
  }).detach();
  // The heartbeat follows every change of the armed state and the session; the motion
  // monitor takes guardChanged's own wake-ups. Lives as long as the process.
  static auto* heartbeatWake = new Wakeup();
  state.guardChanged.forwardTo(*heartbeatWake);
  std::thread([&state, &client] {
    nameThisThread("qv-heartbeat");
    runHeartbeat(state, client, *heartbeatWake, nullptr);
  }).detach();
  std::thread([&state, &client, &actions] {
    nameThisThread("qv-actions");
    handleActions(state, client, actions);
  }).detach();
}

}  // namespace qv
