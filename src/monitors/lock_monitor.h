// The screen-lock monitor: every 5 s it reads whether the screen is locked and, when the
// owner asked for it, arms protection on lock; an unlock disarms whatever armed it. A
// disarm from the panel or another device while the screen stays locked holds auto-arm
// off until the next unlock. It changes the backend through the same calls as the panel
// and leaves the panel to the realtime listener.
#pragma once

#include <chrono>
#include <optional>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/clock.h"
#include "base/stop_signal.h"
#include "host/screen_lock.h"

namespace qv {

inline constexpr std::chrono::seconds lockReadInterval{5};
// At most one auto-arm attempt per this interval.
inline constexpr std::chrono::seconds autoArmRetrySpacing{5};
// Between the auto-arm log line and the backend call.
inline constexpr std::chrono::milliseconds autoArmPause{250};

// The monitor's variables and its steps. Owned and used by one worker only; time comes
// from the state's clock. Never call a step with `mu` held.
class lockMonitor {
 public:
  // The start: reads the lock state (a failed read counts as unlocked, with a log line)
  // and takes the current `armed` as the previous one.
  lockMonitor(appState& state, firebaseClient& client, screenLockReader& reader);
  lockMonitor(const lockMonitor&) = delete;
  lockMonitor& operator=(const lockMonitor&) = delete;

  // One tick. `tickTime` is the monotonic time the tick was due; the retry spacing is
  // measured between these, so a read that returns sooner than the last one does not
  // push a retry back by a whole tick.
  void tick(MonoTime tickTime);

 private:
  void remember(bool locked, bool armedNow);

  appState& state_;
  firebaseClient& client_;
  screenLockReader& reader_;

  bool prevLocked_ = false;
  bool prevArmed_ = false;
  bool autoArmSuppressed_ = false;
  std::optional<MonoTime> lastAutoArmAttempt_;
};

// The worker body started by runApp: reads this OS's lock state and never returns.
void monitorLock(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// What monitorLock fixes, open for tests.
struct lockMonitorOptions {
  // Null: this OS's reader, with its notices in the activity log.
  screenLockReader* reader = nullptr;
  // Null: run for ever. Once closed, the monitor returns when its current wait ends.
  const StopSignal* stop = nullptr;
};

// The tick starts before the first read, so the first tick comes 5 s after the start
// however long that read takes. Ticks that fall due while one runs collapse into one.
void runLockMonitor(appState& state, firebaseClient& client, const lockMonitorOptions& options)
    EXCLUDES(state.mu);

}  // namespace qv
