/*
 * Implements appState's transitions: each changes the private fields in one hold of mu, and any
 * wake-up is given only after mu is released. sessionGeneration ties work to a session:
 * beginSession and every session end increment it, and the generation-checked calls (endSessionIf,
 * replaceTokens, markArmed, and mergeRemote with openedFor) change nothing once it has moved on.
 * The *Held readers assume mu is held; they back both the locking snapshots and the transitions
 * that return a session copy.
 */
#include "app/state.h"

#include <utility>

#include "app/setting_values.h"

namespace qv {

sessionSnapshot appState::sessionHeld() const {
  return {idToken, refreshToken, uid, email, deviceID, deviceName, activeMacDeviceID, sessionGeneration};
}

settingsSnapshot appState::settingsHeld() const {
  return {sensitivity, autoArmOnLock, notificationDelaySeconds, notificationSound};
}

guardSnapshot appState::guardHeld() const {
  return {armed, alertPending, manualArmIgnoreUntil, motionReady, motionError};
}

stateSnapshot appState::snapshotHeld() const { return {sessionHeld(), settingsHeld(), guardHeld()}; }

sessionSnapshot appState::session() const {
  MutexLock lock(mu);
  return sessionHeld();
}

settingsSnapshot appState::settings() const {
  MutexLock lock(mu);
  return settingsHeld();
}

guardSnapshot appState::guard() const {
  MutexLock lock(mu);
  return guardHeld();
}

stateSnapshot appState::snapshot() const {
  MutexLock lock(mu);
  return snapshotHeld();
}

motionView appState::motionViewNow() const {
  MutexLock lock(mu);
  return {guardHeld(), !idToken.empty() && !uid.empty(), sensitivity};
}

// No wake-up is given; mergeRemote reads deviceID at its next merge to tell whether the session
// moved.
void appState::setDevice(const std::string& id, const std::string& name) {
  MutexLock lock(mu);
  deviceID = id;
  deviceName = name;
}

void appState::wakeAfterSessionChange() {
  sessionChanged.wake();
  guardChanged.wake();
}

std::optional<uint64_t> appState::beginSession(const sessionStart& start,
                                               std::optional<uint64_t> onlyIfGeneration) {
  uint64_t generation = 0;
  {
    MutexLock lock(mu);
    // A caller that read generation 4 while a sign-in or sign-out moved it to 5 gets nothing
    // written, so an outdated start cannot overwrite the newer session.
    if (onlyIfGeneration && sessionGeneration != *onlyIfGeneration) return std::nullopt;
    idToken = start.idToken;
    refreshToken = start.refreshToken;
    uid = start.uid;
    email = start.email;
    // Without a record only the tokens and the account change; the settings, armed and
    // activeMacDeviceID keep their values.
    if (const auto& r = start.record) {
      armed = r->armed;
      autoArmOnLock = r->autoArmOnLock;
      notificationDelaySeconds = normalizeNotificationDelay(r->notificationDelaySeconds);
      sensitivity = normalizeSensitivityLevel(r->sensitivity);
      notificationSound = normalizeNotificationSound(r->notificationSound);
      activeMacDeviceID = r->activeMacDeviceID;
      alertPending = false;
    }
    // Pre-increment: the returned value is the new session's own generation, the one that later
    // generation-checked calls must pass.
    generation = ++sessionGeneration;
  }
  wakeAfterSessionChange();
  return generation;
}

void appState::clearSessionHeld(sessionEnd reason) {
  idToken.clear();
  refreshToken.clear();
  uid.clear();
  email.clear();
  // Moved: the record names the machine that holds the session now; keep saying so.
  if (reason != sessionEnd::movedElsewhere) activeMacDeviceID.clear();
  armed = false;
  alertPending = false;
  manualArmIgnoreUntil = MonoTime{};
  // Incrementing here makes every generation-checked call started for the ended session fail,
  // including a merge opened for it.
  ++sessionGeneration;
}

uint64_t appState::endSession(sessionEnd reason) {
  uint64_t generation = 0;
  {
    MutexLock lock(mu);
    clearSessionHeld(reason);
    generation = sessionGeneration;
  }
  wakeAfterSessionChange();
  return generation;
}

bool appState::endSessionIf(uint64_t generation, sessionEnd reason) {
  {
    MutexLock lock(mu);
    // Once the generation has moved, nothing is cleared and no wake-up is given, so a late expiry
    // cannot end a newer session.
    if (sessionGeneration != generation) return false;
    clearSessionHeld(reason);
  }
  wakeAfterSessionChange();
  return true;
}

bool appState::replaceTokens(uint64_t generation, const std::string& newIdToken,
                             const std::string& newRefreshToken) {
  MutexLock lock(mu);
  if (sessionGeneration != generation) return false;
  idToken = newIdToken;
  refreshToken = newRefreshToken;
  return true;
}

bool appState::markArmed(uint64_t generation, std::optional<std::chrono::nanoseconds> countdown,
                         MonoTime* countdownEnd) {
  {
    MutexLock lock(mu);
    if (sessionGeneration != generation) return false;
    armed = true;
    // For a 10 s countdown started at monotonic time T, the stored end is T+10 s; with no
    // countdown the zero point is stored, which ends any earlier countdown.
    manualArmIgnoreUntil = countdown ? clock->monotonic() + *countdown : MonoTime{};
    if (countdownEnd) *countdownEnd = manualArmIgnoreUntil;
  }
  guardChanged.wake();
  return true;
}

void appState::markDisarmed() {
  {
    MutexLock lock(mu);
    armed = false;
    alertPending = false;
    manualArmIgnoreUntil = MonoTime{};
  }
  guardChanged.wake();
}

mergeOutcome appState::mergeRemote(const remoteChanges& changes, const mergeOptions& options) {
  mergeOutcome out;
  auto store = [&out](auto& field, const auto& value) {
    if (field == value) return;
    field = value;
    out.changed = true;
  };
  {
    MutexLock lock(mu);
    // A stale openedFor returns the empty outcome: changed is false, and nothing is stored or
    // woken.
    if (options.openedFor && *options.openedFor != sessionGeneration) return out;
    if (changes.armed) {
      const bool was = armed;
      store(armed, *changes.armed);
      // Only a real flip counts: a repeated armed=true while already armed sets neither remoteArm
      // nor remoteDisarm.
      out.remoteArm = !was && armed;
      out.remoteDisarm = was && !armed;
    }
    if (changes.alertPending) store(alertPending, *changes.alertPending);
    if (changes.autoArmOnLock) store(autoArmOnLock, *changes.autoArmOnLock);
    if (changes.notificationDelaySeconds) store(notificationDelaySeconds, *changes.notificationDelaySeconds);
    if (changes.sensitivity) store(sensitivity, *changes.sensitivity);
    if (changes.notificationSound) store(notificationSound, *changes.notificationSound);
    if (const auto& active = changes.activeMacDeviceID) {
      store(activeMacDeviceID, *active);
      // Moved only when signed in, with this machine's ID known and the record naming a different,
      // non-empty device; an empty ID is simply stored.
      out.sessionMoved = !idToken.empty() && !deviceID.empty() && !active->empty() && *active != deviceID;
    }
    if (out.sessionMoved) {
      clearSessionHeld(sessionEnd::movedElsewhere);
      // The ended session's arm or disarm is not reported, so no countdown starts for it.
      out.remoteArm = out.remoteDisarm = false;
    } else if (out.remoteArm && options.armCountdown) {
      manualArmIgnoreUntil = clock->monotonic() + *options.armCountdown;
      out.countdownEnd = manualArmIgnoreUntil;
    }
  }
  // A moved session wakes both, which includes guardChanged; otherwise guardChanged is woken only
  // when some field actually differed.
  if (out.sessionMoved) {
    wakeAfterSessionChange();
  } else if (out.changed) {
    guardChanged.wake();
  }
  return out;
}

sessionSnapshot appState::setSetting(const settingsChange& change) {
  MutexLock lock(mu);
  if (change.sensitivity) sensitivity = *change.sensitivity;
  if (change.autoArmOnLock) autoArmOnLock = *change.autoArmOnLock;
  if (change.notificationDelaySeconds) notificationDelaySeconds = *change.notificationDelaySeconds;
  if (change.notificationSound) notificationSound = *change.notificationSound;
  return sessionHeld();
}

sessionSnapshot appState::toggleAutoArmOnLock(bool& on) {
  MutexLock lock(mu);
  autoArmOnLock = !autoArmOnLock;
  on = autoArmOnLock;
  return sessionHeld();
}

bool appState::markMotionReady() {
  MutexLock lock(mu);
  // Already ready with no error returns false, so the caller acts only on the change from not
  // ready or failed.
  if (motionReady && motionError.empty()) return false;
  motionReady = true;
  motionError.clear();
  return true;
}

void appState::markMotionFailed(const std::string& error) {
  MutexLock lock(mu);
  motionReady = false;
  motionError = error;
}

}  // namespace qv
