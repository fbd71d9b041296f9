// appState: the one shared record of the application. Its fields are private and guarded
// by `mu`; readers take value snapshots, writers call the named transitions below. Each
// transition takes `mu`, applies its change in one critical section and, once `mu` is
// released, gives the wake-ups the change calls for, so no caller has to remember them.
// `refreshMu` serialises token refreshes and is always taken before `mu`, never while
// holding it.
//
// Lock order: refreshMu, then mu, then the alarm loop's own lock (alarmSound's, taken
// by its track and tracked under mu). The keep-awake holder's start and stop never run
// under mu: they run child processes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/process.h"
#include "base/shutdown.h"
#include "base/stop_signal.h"
#include "host/alert_sound.h"
#include "host/keep_awake.h"

// A field of the shared record: guarded by the state's `mu` and by the process-wide
// mark `stateLockHeld` that locking `mu` takes along (base/mutex.h), so no function can
// read it under the lock and still start a child or call the backend.
#define GUARDED_BY_STATE GUARDED_BY(mu) GUARDED_BY(::qv::stateLockHeld)
// For functions that expect `s.mu` held.
#define REQUIRES_STATE(s) REQUIRES((s).mu, ::qv::stateLockHeld)

namespace qv {

// "low", "medium" or "high"; other values are normalised when they enter the state.
using SensitivityLevel = std::string;

// Default settings applied at start-up.
inline constexpr const char* defaultSensitivity = "medium";
inline constexpr int64_t defaultNotificationDelaySeconds = 5;
inline constexpr const char* defaultNotificationSound = "criticalAlarm";

// The account part of the state and this machine's identity, as one copy.
struct sessionSnapshot {
  std::string idToken;
  std::string refreshToken;
  std::string uid;
  std::string email;
  std::string deviceID;
  std::string deviceName;
  // The record's activeMacDeviceId: the device that holds the session, Linux laptops included.
  std::string activeMacDeviceID;
  // Counts sign-ins and sign-outs, so work started for one session can tell it has ended.
  uint64_t generation = 0;

  bool signedIn() const { return !idToken.empty() && !uid.empty(); }
};

// The protection settings, as stored (normalised on the way in).
struct settingsSnapshot {
  SensitivityLevel sensitivity;
  bool autoArmOnLock = false;
  int64_t notificationDelaySeconds = 0;
  std::string notificationSound;
};

// What the guard is doing.
struct guardSnapshot {
  bool armed = false;
  bool alertPending = false;
  // End of the arming countdown on the monotonic clock, so a change of the wall clock
  // neither lengthens nor shortens it; the zero time point means no countdown runs.
  MonoTime countdownEnd{};
  bool motionReady = false;
  std::string motionError;
};

// All three from one hold of `mu`.
struct stateSnapshot {
  sessionSnapshot session;
  settingsSnapshot settings;
  guardSnapshot guard;

  // Armed for a session that can reach the backend: when motion counts.
  bool armedAndSignedIn() const { return guard.armed && session.signedIn(); }
};

// What the motion path asks at every look and every reading, from one hold of `mu`:
// the guard, whether a session is signed in and the sensitivity, without copying the
// session's tokens.
struct motionView {
  guardSnapshot guard;
  bool signedIn = false;
  SensitivityLevel sensitivity;

  bool armedAndSignedIn() const { return guard.armed && signedIn; }
};

// A session's start: its tokens and account, and, from a login, the account's record.
// Without a record the settings and the guard keep their values.
struct sessionStart {
  std::string idToken;
  std::string refreshToken;
  std::string uid;
  std::string email;
  struct accountRecord {
    bool armed = false;
    bool autoArmOnLock = false;
    int64_t notificationDelaySeconds = 0;
    std::string sensitivity;
    std::string notificationSound;
    std::string activeMacDeviceID;
  };
  std::optional<accountRecord> record;
};

// Why a session ends on this machine. All clear the tokens, the account, the guard and
// the countdown, and start a new generation. They differ in what the state keeps of the
// record: a sign-out forgets the device that held the session, while a session moved to
// another computer keeps that computer's device ID, as the record says. An expired
// session (the backend refused its credential for good) ends as a sign-out does.
enum class sessionEnd { signedOut, movedElsewhere, expired };

// The members of a change made elsewhere, already read and normalised; the absent ones
// leave the state alone.
struct remoteChanges {
  std::optional<bool> armed;
  std::optional<bool> alertPending;
  std::optional<bool> autoArmOnLock;
  std::optional<int64_t> notificationDelaySeconds;
  std::optional<std::string> sensitivity;
  std::optional<std::string> notificationSound;
  std::optional<std::string> activeMacDeviceID;
};

// What a merge did.
struct mergeOutcome {
  bool changed = false;
  bool remoteArm = false;
  bool remoteDisarm = false;
  // The account became active on another machine: the merge ended the session.
  bool sessionMoved = false;
  // Set when a remote arm started its countdown.
  std::optional<MonoTime> countdownEnd;
};

// How a merge is applied.
struct mergeOptions {
  // When set, the merge is dropped unless this is still the current generation.
  std::optional<uint64_t> openedFor;
  // When set, a remote arm starts a countdown of this length in the same hold of `mu`.
  std::optional<std::chrono::nanoseconds> armCountdown;
};

// A settings change; the absent members stay. Stored as given: callers normalise.
struct settingsChange {
  std::optional<SensitivityLevel> sensitivity;
  std::optional<bool> autoArmOnLock;
  std::optional<int64_t> notificationDelaySeconds;
  std::optional<std::string> notificationSound;
};

class appState {
 public:
  // The clock every operation on this state uses; fixed for the state's life.
  explicit appState(Clock& c = systemClock()) : clock(&c), keepAwake(c) {}
  appState(const appState&) = delete;
  appState& operator=(const appState&) = delete;

  Clock* const clock;
  // How quitting ends the workers that must clean up first; synchronises itself.
  shutdownCoordinator shutdown;
  // The keep-awake holder and the alarm loop lock themselves; use them without `mu`,
  // except the alarm's track and tracked, which may run under it.
  keepAwakeHolder keepAwake;
  alarmSoundLoop alarmSound;

  Mutex refreshMu ACQUIRED_BEFORE(mu);
  // Held by the transitions; outside them only to do something in step with the state
  // (registering the alarm loop), reading through the *Held snapshots.
  mutable StateMutex mu;

  // Given by the transitions that change the armed state, the pending alert or the
  // session: the motion monitor waits on it. Lock-free to use; locks itself.
  Wakeup guardChanged;
  // Given by the transitions that start or end a session: the realtime listener's open
  // stream ends on it.
  Wakeup sessionChanged;

  // Snapshots; each takes `mu` once.
  sessionSnapshot session() const EXCLUDES(mu);
  settingsSnapshot settings() const EXCLUDES(mu);
  guardSnapshot guard() const EXCLUDES(mu);
  stateSnapshot snapshot() const EXCLUDES(mu);
  motionView motionViewNow() const EXCLUDES(mu);
  // The same with `mu` already held.
  sessionSnapshot sessionHeld() const REQUIRES_STATE(*this);
  settingsSnapshot settingsHeld() const REQUIRES_STATE(*this);
  guardSnapshot guardHeld() const REQUIRES_STATE(*this);
  stateSnapshot snapshotHeld() const REQUIRES_STATE(*this);

  // Start-up: this machine's identity as the backend knows it.
  void setDevice(const std::string& deviceID, const std::string& deviceName) EXCLUDES(mu);

  // Starts a session, unless `onlyIfGeneration` is given and a session started or ended
  // since then. A record also sets the settings (normalised) and `armed`, and clears the
  // pending alert. Returns the new generation, or none when nothing was written. Wakes
  // both wake-ups.
  std::optional<uint64_t> beginSession(const sessionStart& start,
                                       std::optional<uint64_t> onlyIfGeneration = std::nullopt) EXCLUDES(mu);

  // Ends the current session (see sessionEnd). Returns the new generation. Wakes both.
  uint64_t endSession(sessionEnd reason) EXCLUDES(mu);
  // The same for session `generation` only; false, with nothing changed, once that
  // session has ended already.
  bool endSessionIf(uint64_t generation, sessionEnd reason) EXCLUDES(mu);

  // Stores renewed tokens if session `generation` is still the current one; false when
  // it has ended. No wake-up: the session goes on.
  bool replaceTokens(uint64_t generation, const std::string& idToken, const std::string& refreshToken)
      EXCLUDES(mu);

  // Arms session `generation`, with a countdown of `countdown` (motion ignored until it
  // ends) or none; false, with nothing changed, once that session has ended. Wakes
  // guardChanged. Returns the countdown's end in `countdownEnd` when one was started.
  bool markArmed(uint64_t generation, std::optional<std::chrono::nanoseconds> countdown,
                 MonoTime* countdownEnd = nullptr) EXCLUDES(mu);

  // Clears `armed`, the pending alert and the countdown. Wakes guardChanged.
  void markDisarmed() EXCLUDES(mu);

  // Merges a change made elsewhere: every member that differs is stored, in a fixed
  // order, and an `activeMacDeviceID` naming another machine while signed in ends the
  // session (sessionEnd::movedElsewhere) in the same hold of `mu`, so no one sees the
  // moved session armed. Wakes guardChanged on any change, sessionChanged as well when
  // the session ended.
  mergeOutcome mergeRemote(const remoteChanges& changes, const mergeOptions& options = {}) EXCLUDES(mu);

  // Stores settings and returns the session of that same hold, so a save
  // that follows goes to the account the value was stored for. No wake-up.
  sessionSnapshot setSetting(const settingsChange& change) EXCLUDES(mu);
  // Flips auto-arm on lock; returns the new value in `on`.
  sessionSnapshot toggleAutoArmOnLock(bool& on) EXCLUDES(mu);

  // The motion sensor delivered samples: ready, with no error. True when that changed.
  bool markMotionReady() EXCLUDES(mu);
  // The motion sensor failed: not ready, with its error text.
  void markMotionFailed(const std::string& error) EXCLUDES(mu);

 private:
  void clearSessionHeld(sessionEnd reason) REQUIRES_STATE(*this);
  void wakeAfterSessionChange();

  std::string idToken GUARDED_BY_STATE;
  std::string refreshToken GUARDED_BY_STATE;
  std::string uid GUARDED_BY_STATE;
  std::string email GUARDED_BY_STATE;
  std::string deviceID GUARDED_BY_STATE;
  std::string deviceName GUARDED_BY_STATE;
  std::string activeMacDeviceID GUARDED_BY_STATE;
  bool armed GUARDED_BY_STATE = false;
  bool alertPending GUARDED_BY_STATE = false;
  SensitivityLevel sensitivity GUARDED_BY_STATE;
  bool autoArmOnLock GUARDED_BY_STATE = false;
  int64_t notificationDelaySeconds GUARDED_BY_STATE = 0;
  std::string notificationSound GUARDED_BY_STATE;
  MonoTime manualArmIgnoreUntil GUARDED_BY_STATE{};
  bool motionReady GUARDED_BY_STATE = false;
  std::string motionError GUARDED_BY_STATE;
  uint64_t sessionGeneration GUARDED_BY_STATE = 0;
};

}  // namespace qv
