#include "startup/run_app.h"

#include <functional>
#include <thread>
#include <utility>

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

namespace {

// A worker that runs for the life of the process, under a name a profile shows.
void startWorker(const char* name, std::function<void()> body) {
  std::thread([name, body = std::move(body)] {
    nameThisThread(name);
    body();
  }).detach();
}

}  // namespace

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
  startWorker("qv-tokens", [&state, &client] { tokenRefreshLoop(state, client); });
  startWorker("qv-restore", [&state, &client] { restoreSession(state, client); });
  startWorker("qv-lock", [&state, &client] { monitorLock(state, client); });
  startWorker("qv-stream", [&state, &client] { startRTDBListener(state, client); });
  startWorker("qv-poll", [&state, &client] { syncRTDBStateFallback(state, client); });
  startWorker("qv-motion", [&state, &client] { monitorMotion(state, client); });
  // The heartbeat follows every change of the armed state and the session; the motion
  // monitor takes guardChanged's own wake-ups. Lives as long as the process.
  static auto* heartbeatWake = new Wakeup();
  state.guardChanged.forwardTo(*heartbeatWake);
  startWorker("qv-heartbeat", [&state, &client] { runHeartbeat(state, client, *heartbeatWake, nullptr); });
  startWorker("qv-actions", [&state, &client, &actions] { handleActions(state, client, actions); });
}

}  // namespace qv
