#include "monitors/alarm_sequence.h"

#include <cmath>

#include "app/host_services.h"
#include "app/setting_values.h"
#include "app/view_model.h"
#include "base/activity_log.h"

namespace qv {

namespace {

using std::chrono::seconds;

constexpr seconds retriggerHoldOff{20};
constexpr seconds backendCheckSpacing{2};
constexpr seconds staleAlertAge{300};

constexpr const char* alertWithdrawn = "disarmed while the alert was raised; alertPending cleared";
constexpr const char* withdrawFailed = "clear alertPending after disarm failed: ";
constexpr const char* lastTamperFailed = "set lastTamper failed: ";
constexpr const char* sleepLockFailed = "sleep and shutdown will not wait for the alert: ";

}  // namespace

Result<alertState> clientMotionHooks::getAlertState(const std::string& idToken, const std::string& uid) {
  return client_.getAlertState(idToken, uid);
}
Error clientMotionHooks::setAlertPending(const std::string& idToken, const std::string& uid, bool pending) {
  return client_.setAlertPending(idToken, uid, pending);
}
bool clientMotionHooks::startLoopingAlertSound(const std::string& sound) {
  return qv::startLoopingAlertSound(state_, sound, alertSoundLocations::current(), [](const appState& s) {
    s.mu.assertHeld();
    return s.snapshotHeld().armedAndSignedIn();
  });
}
void clientMotionHooks::log(std::string_view line) { appendLogLine(line, *state_.clock); }
void clientMotionHooks::refreshPanel(std::string_view message) { updatePopoverFromState(state_, message); }
Error clientMotionHooks::setLastTamper(const std::string& idToken, const std::string& uid, tamperKind kind,
                                       WallTime at) {
  return client_.setLastTamper(idToken, uid, tamperRecordKind(kind), at);
}
Error clientMotionHooks::takeSleepDelayLock() { return lock_ ? lock_->take() : Error(); }
void clientMotionHooks::releaseSleepDelayLock() {
  if (lock_) lock_->release();
}

double motionThreshold(const std::string& sensitivity) {
  if (sensitivity == "low") return 0.1;
  if (sensitivity == "high") return 0.02;
  return 0.05;
}

// What one sample step copies out under `mu`.
struct alarmSequence::copiedSettings {
  std::string sensitivity;
  std::string idToken;
  std::string uid;
  bool armed = false;
  int64_t delaySeconds = 0;
  std::string sound;
  MonoTime ignoreUntil{};
};

alarmSequence::alarmSequence(appState& state, motionHooks& hooks)
    : state_(state),
      hooks_(hooks),
      clock_(*state.clock),
      lastTriggerAt_(clock_.monotonic() - retriggerHoldOff) {}

void alarmSequence::resetTracking(MonoTime now) {
  delayDeadline_.reset();  // an expiry not yet taken is discarded
  lastTriggerAt_ = now - retriggerHoldOff;
  backendCheckAfter_.reset();
  pendingSeenAt_.reset();
  delayStartedAt_.reset();
  alertActive_ = false;
}

void alarmSequence::pass(const std::vector<shm::Sample>& samples, const tamperReports& tampers) {
  if (!samples.empty()) state_.markMotionReady();

  // The expiry is taken before the armed test, so one that coincides with a disarm
  // raises nothing.
  if (delayDeadline_ && clock_.monotonic() >= *delayDeadline_) {
    const stateSnapshot now = state_.snapshot();
    if (now.armedAndSignedIn() && !alertActive_) {
      if (raiseAlert(now.session.idToken, now.session.uid,
                     normalizeNotificationSound(now.settings.notificationSound),
                     "set alertPending after delay failed: ")) {
        backendCheckAfter_ = clock_.monotonic() + backendCheckSpacing;
        alertActive_ = true;
      } else {
        alertActive_ = false;
      }
    }
    delayDeadline_.reset();
    delayStartedAt_.reset();
  }

  bool armedNow = armedAndSignedInNow();
  MonoTime now = clock_.monotonic();
  if (armedNow) {
    if (!wasArmed_) {
      resetTracking(now);
      haveBaseline_ = false;
      takeSleepDelayLock();
    } else if (tampers.resumed) {
      takeSleepDelayLock();
    }
    for (const shm::Sample& sample : samples) sampleStep(sample);
    for (tamperKind kind : tampers.kinds) tamperStep(kind);
    wasArmed_ = true;
  } else {
    if (wasArmed_ || alertActive_ || delayStartedAt_) resetTracking(now);
    releaseSleepDelayLock();
    wasArmed_ = false;
    haveBaseline_ = false;
  }
}

alarmSequence::copiedSettings alarmSequence::copySettings() {
  const stateSnapshot copy = state_.snapshot();
  return copiedSettings{.sensitivity = copy.settings.sensitivity,
                        .idToken = copy.session.idToken,
                        .uid = copy.session.uid,
                        .armed = copy.armedAndSignedIn(),
                        .delaySeconds = normalizeNotificationDelay(copy.settings.notificationDelaySeconds),
                        .sound = normalizeNotificationSound(copy.settings.notificationSound),
                        .ignoreUntil = copy.guard.countdownEnd};
}

void alarmSequence::sampleStep(const shm::Sample& sample) {
  // A reading at rest needs only the guard and the sensitivity; the tokens and the rest
  // are copied once the reading counts as motion.
  const motionView v = state_.motionViewNow();
  if (!v.armedAndSignedIn()) return;

  MonoTime now = clock_.monotonic();
  bool ignored = v.guard.countdownEnd != MonoTime{} && now < v.guard.countdownEnd;
  double m = std::sqrt(sample.X * sample.X + sample.Y * sample.Y + sample.Z * sample.Z);
  if (ignored || !haveBaseline_) {
    baseline_ = m;
    haveBaseline_ = true;
    return;
  }
  // Motion needs a jump strictly greater than the threshold.
  if (!(std::abs(m - baseline_) > motionThreshold(v.sensitivity))) {
    baseline_ = m;
    return;
  }
  baseline_ = m;
  const copiedSettings s = copySettings();
  if (!s.armed) return;  // disarmed or signed out since the look above
  countAsMotion(s, now, clock_.now());
}

void alarmSequence::countAsMotion(const copiedSettings& s, MonoTime now, WallTime wallNow) {
  // The backend is read before the hold-off test, so motion inside the hold-off still
  // refreshes alertActive.
  if (!backendCheckAfter_ || now > *backendCheckAfter_) {
    if (!checkBackend(s, now, wallNow)) return;
  }
  if (alertActive_ || now - lastTriggerAt_ < retriggerHoldOff) return;
  trigger(s, now);
}

void alarmSequence::tamperStep(tamperKind kind) {
  const copiedSettings s = copySettings();
  const bool stops = tamperStopsTheMachine(kind);
  const MonoTime now = clock_.monotonic();
  const WallTime wallNow = clock_.now();
  if (s.armed && !(s.ignoreUntil != MonoTime{} && now < s.ignoreUntil)) {
    hooks_.log(tamperLogLine(kind));
    // Going down: the alert first, as the time left is short.
    if (stops) raiseBeforeStopping(s, now);
    if (Error err = hooks_.setLastTamper(s.idToken, s.uid, kind, wallNow)) {
      hooks_.log(lastTamperFailed + err.text());
    }
    if (!stops) countAsMotion(s, now, wallNow);
  }
  if (stops) releaseSleepDelayLock();
}

// Neither the hold-off nor a running delay may hold the alert back: the machine will
// not be running when they end. An alert already raised stands.
void alarmSequence::raiseBeforeStopping(const copiedSettings& s, MonoTime now) {
  if (alertActive_) return;
  if (!raiseAlert(s.idToken, s.uid, s.sound, "set alertPending=true failed: ")) return;
  delayDeadline_.reset();
  delayStartedAt_.reset();
  backendCheckAfter_ = now + backendCheckSpacing;
  lastTriggerAt_ = now;
  alertActive_ = true;
}

void alarmSequence::takeSleepDelayLock() {
  if (sleepLockHeld_) return;
  if (Error err = hooks_.takeSleepDelayLock()) {
    // Logind missing, say: one line, not one per arming.
    if (!sleepLockFailureLogged_) hooks_.log(sleepLockFailed + err.text());
    sleepLockFailureLogged_ = true;
    return;
  }
  sleepLockHeld_ = true;
  sleepLockFailureLogged_ = false;
}

void alarmSequence::releaseSleepDelayLock() {
  if (!sleepLockHeld_) return;
  hooks_.releaseSleepDelayLock();
  sleepLockHeld_ = false;
}

bool alarmSequence::checkBackend(const copiedSettings& s, MonoTime now, WallTime wallNow) {
  Result<alertState> got = hooks_.getAlertState(s.idToken, s.uid);
  if (!got.ok()) {
    hooks_.log("refresh alertPending failed: " + got.err.text());
    return false;
  }
  if (got.value.pending) {
    bool stale = false;
    if (got.value.setAt) {
      stale = wallNow - *got.value.setAt >= staleAlertAge;
      pendingSeenAt_.reset();
    } else if (pendingSeenAt_) {
      stale = now - *pendingSeenAt_ >= staleAlertAge;
    } else {
      pendingSeenAt_ = now;
    }
    if (stale) {
      if (Error err = hooks_.setAlertPending(s.idToken, s.uid, false)) {
        hooks_.log("auto-clear alertPending failed: " + err.text());
        alertActive_ = true;
      } else {
        hooks_.log("auto-cleared stale alertPending");
        pendingSeenAt_.reset();
        alertActive_ = false;
      }
    } else {
      alertActive_ = true;
    }
  } else {
    pendingSeenAt_.reset();
    alertActive_ = false;
  }
  backendCheckAfter_ = now + backendCheckSpacing;
  return true;
}

void alarmSequence::trigger(const copiedSettings& s, MonoTime now) {
  if (s.delaySeconds > 0) {
    delayDeadline_ = now + seconds(s.delaySeconds);  // a running delay starts over
    hooks_.log("motion detected, waiting " + std::to_string(s.delaySeconds) + " sec before alert");
    lastTriggerAt_ = now;
    delayStartedAt_ = now;
    alertActive_ = false;
    return;
  }
  // On failure the next motion tries again; after a disarm the next pass resets.
  if (!raiseAlert(s.idToken, s.uid, s.sound, "set alertPending=true failed: ")) return;
  backendCheckAfter_ = now + backendCheckSpacing;
  lastTriggerAt_ = now;
  alertActive_ = true;
}

bool alarmSequence::armedAndSignedInNow() { return state_.motionViewNow().armedAndSignedIn(); }

bool alarmSequence::raiseAlert(const std::string& idToken, const std::string& uid, const std::string& sound,
                               std::string_view failedLog) {
  if (Error err = hooks_.setAlertPending(idToken, uid, true)) {
    hooks_.log(std::string(failedLog) + err.text());
    return false;
  }
  // The write can take the whole request time-out. A disarm that landed meanwhile has
  // already cleared the backend and stopped the sound: it must win, so no sound starts
  // and the flag just written is taken back.
  if (armedAndSignedInNow() && hooks_.startLoopingAlertSound(sound)) return true;
  if (Error err = hooks_.setAlertPending(idToken, uid, false)) {
    hooks_.log(withdrawFailed + err.text());
  } else {
    hooks_.log(alertWithdrawn);
  }
  return false;
}

alarmSequence::phase alarmSequence::currentPhase() const {
  if (!wasArmed_) return phase::idle;
  if (alertActive_) return phase::alerting;
  if (delayStartedAt_) return phase::waiting;
  const MonoTime ignoreUntil = state_.guard().countdownEnd;
  if (!haveBaseline_ || (ignoreUntil != MonoTime{} && clock_.monotonic() < ignoreUntil))
    return phase::settling;
  return phase::watching;
}

}  // namespace qv
