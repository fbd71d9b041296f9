#include "monitors/lock_monitor.h"

#include <memory>
#include <string>

#include "app/arming.h"
#include "app/host_services.h"
#include "app/view_model.h"
#include "base/activity_log.h"
#include "base/ticker.h"

namespace qv {

namespace {

constexpr const char* initialReadFailed = "initial lock-state read failed: ";
constexpr const char* readFailed = "lock-state read failed: ";
constexpr const char* suppressingAutoArm =
    "manual/remote disarm while locked; suppressing auto-arm until unlock";
constexpr const char* retryingAutoArm = "screen still locked and disarmed; retrying auto-arm";
constexpr const char* autoArmTrigger = "screen locked; auto-arm trigger";
constexpr const char* autoArmFailed = "auto-arm on lock failed: ";
constexpr const char* autoDisarmTrigger = "screen unlocked; auto-disarm trigger";
constexpr const char* autoDisarmFailed = "auto-disarm on unlock failed: ";

}  // namespace

lockMonitor::lockMonitor(appState& state, firebaseClient& client, screenLockReader& reader)
    : state_(state), client_(client), reader_(reader) {
  Result<bool> locked = reader_.isScreenLocked();
  if (!locked.ok()) appendLogLine(initialReadFailed + locked.err.text());
  prevLocked_ = locked.ok() && locked.value;
  prevArmed_ = state_.guard().armed;
}

void lockMonitor::remember(bool locked, bool armedNow) {
  prevLocked_ = locked;
  prevArmed_ = armedNow;
}

void lockMonitor::tick(MonoTime tickTime) {
  Result<bool> read = reader_.isScreenLocked();
  if (!read.ok()) {
    // The next tick compares with the last good read.
    appendLogLine(readFailed + read.err.text());
    return;
  }
  const bool locked = read.value;

  const stateSnapshot now = state_.snapshot();
  const bool armedNow = now.guard.armed;
  const bool autoArmOnLock = now.settings.autoArmOnLock;
  const std::string& idToken = now.session.idToken;
  const std::string& uid = now.session.uid;
  if (!now.session.signedIn()) {
    remember(locked, armedNow);
    return;
  }

  // Armed at the last look and disarmed now, with the screen locked throughout: the owner
  // disarmed on purpose, so locking must not arm again until the screen has been unlocked.
  if (locked && prevLocked_ && prevArmed_ && !armedNow) {
    appendLogLine(suppressingAutoArm);
    autoArmSuppressed_ = true;
  }
  if (!locked && prevLocked_) {
    autoArmSuppressed_ = false;
    lastAutoArmAttempt_.reset();
  }

  if (locked && autoArmOnLock && !armedNow && !autoArmSuppressed_) {
    if (lastAutoArmAttempt_ && tickTime - *lastAutoArmAttempt_ < autoArmRetrySpacing) {
      remember(locked, armedNow);
      return;
    }
    lastAutoArmAttempt_ = tickTime;
    appendLogLine(prevLocked_ ? retryingAutoArm : autoArmTrigger);
    state_.clock->sleepFor(autoArmPause);
    if (Error err = client_.setArmed(idToken, uid, true)) {
      appendLogLine(autoArmFailed + err.text());
      remember(locked, armedNow);
      return;
    }
    // No countdown: motion counts at once. The panel is refreshed here, since the
    // realtime listener's echo of this write finds the state already armed when it
    // arrives after the line below, and then refreshes nothing.
    markArmed(state_, now.session.generation, std::nullopt);
  }

  if (!locked && prevLocked_) {
    prevLocked_ = false;
    if (armedNow) {
      appendLogLine(autoDisarmTrigger);
      Error err = client_.disarm(idToken, uid);
      lastAutoArmAttempt_.reset();
      if (err) {
        // The unlock edge has passed, so this disarm is not tried again.
        appendLogLine(autoDisarmFailed + err.text());
        return;
      }
      markDisarmed(state_);
      updatePopoverFromState(state_, "");  // as for the auto-arm: the echo may change nothing
      prevArmed_ = armedNow;
      return;
    }
  }
  remember(locked, armedNow);
}

void runLockMonitor(appState& state, firebaseClient& client, const lockMonitorOptions& options) {
  Ticker ticker(*state.clock, lockReadInterval, options.stop);

  std::unique_ptr<screenLockReader> platformReader;
  screenLockReader* reader = options.reader;
  if (!reader) {
    platformReader = newPlatformScreenLockReader([](std::string_view line) { appendLogLine(line); });
    reader = platformReader.get();
  }
  lockMonitor monitor(state, client, *reader);

  while (std::optional<MonoTime> due = ticker.next()) monitor.tick(*due);
}

void monitorLock(appState& state, firebaseClient& client) { runLockMonitor(state, client, {}); }

}  // namespace qv
