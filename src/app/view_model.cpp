/*
 * Builds a panel update from appState and hands it to the interface. updatePopoverFromState takes
 * handOverMu, then holds mu only while it copies one snapshot into a popoverUpdate, then calls
 * UpdatePopoverBridge without mu. Because handOverMu spans both steps, the hand-over order matches
 * the snapshot order.
 */
#include "app/view_model.h"

#include "app/panel_labels.h"
#include "tray/bridge.h"
#include "tray/tray_icon.h"

namespace qv {

namespace {

// Held across snapshot and hand-over so that the interface receives updates in
// snapshot order. Always taken before `mu`.
Mutex handOverMu;

// The bridge takes each boolean as an int32 of 0 or 1.
int32_t flag(bool b) { return b ? 1 : 0; }

}  // namespace

popoverUpdate popoverUpdateFromState(const appState& state, std::string_view message) {
  // The countdown label is computed against this time.
  MonoTime now = state.clock->monotonic();
  const stateSnapshot s = state.snapshotHeld();
  popoverUpdate u;
  u.signedIn = !s.session.idToken.empty();
  u.email = maskEmail(s.session.email);
  u.armed = s.guard.armed;
  u.alert = s.guard.alertPending;
  u.sensitivity = sensitivityLabel(s.settings.sensitivity);
  u.autoArm = s.settings.autoArmOnLock;
  u.delay = delayLabel(s.settings.notificationDelaySeconds);
  u.sound = soundLabel(s.settings.notificationSound);
  u.message = std::string(message);
  u.armCountdown = armCountdownLabel(s.guard.armed, s.guard.countdownEnd, now);
  u.icon = getTrayIcon(s.guard.armed);
  return u;
}

void updatePopoverState(const popoverUpdate& u) {
  // An empty icon is passed as a null pointer with size 0.
  UpdatePopoverBridge(flag(u.signedIn), u.email.c_str(), flag(u.armed), flag(u.alert), u.sensitivity.c_str(),
                      flag(u.autoArm), u.delay.c_str(), u.sound.c_str(), u.message.c_str(),
                      u.armCountdown.c_str(), u.icon.empty() ? nullptr : u.icon.data(),
                      static_cast<int32_t>(u.icon.size()));
}

void updatePopoverFromState(appState& state, std::string_view message) {
  MutexLock order(handOverMu);
  popoverUpdate u;
  {
    MutexLock lock(state.mu);
    u = popoverUpdateFromState(state, message);
  }
  updatePopoverState(u);
}

}  // namespace qv
