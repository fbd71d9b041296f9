// The seam between the core and the native interface: plain C entry points with plain
// data. The core calls the interface's entries from any thread; they only hand work to
// the main thread and copy everything they keep before returning. None is called under
// the state's lock: they may block (a front end writing to a full pipe, the event loop)
// or come back into the core.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mutex.h"

extern "C" {
// Creates the status item and panel, then runs the event loop on the calling (main)
// thread. Does not return while the application runs. The icon may be null.
void StartPopoverStatusItem(const void* icon, int32_t iconLength) EXCLUDES(qv::stateLockHeld);
// Hands one panel update to the main thread and returns without waiting.
void UpdatePopoverBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                         const char* sensitivity, int32_t autoArm, const char* delay, const char* sound,
                         const char* message, const char* armCountdown, const void* icon, int32_t iconLength)
    EXCLUDES(qv::stateLockHeld);
// Asks the interface to end the application; returns at once.
void QuitPopoverAppBridge(void) EXCLUDES(qv::stateLockHeld);
// Asks the main thread to create the updater if it does not exist yet; returns at once.
// Sparkle is the macOS updater; on Linux the updater is our own appcast checker.
void StartSparkleUpdaterBridge(void) EXCLUDES(qv::stateLockHeld);
// Asks the main thread to create the updater if needed and, when it exists, to check for
// updates; returns at once. A build without update checks does nothing.
void CheckForUpdatesBridge(void) EXCLUDES(qv::stateLockHeld);
// Asks the interface to open the panel (a later start of Quivvel wants it); returns at
// once. Any thread.
void ShowPopoverPanelBridge(void) EXCLUDES(qv::stateLockHeld);

// The core's entry point for the interface: takes one of the action codes below. Called
// on the main thread, never waits; a code that stands for no action is ignored.
void PopoverAction(int32_t code) EXCLUDES(qv::stateLockHeld);
}

namespace qv {

// The codes the panel's controls send through PopoverAction. The numbers are the wire
// format between the two sides; the gaps (3, 11, 23) stand for no action. The codes that
// choose a setting value are paired with their values in app/setting_tables.h.
enum actionCode : int32_t {
  signInCode = 1,
  toggleArmCode = 2,
  stepSensitivityCode = 4,
  toggleAutoArmCode = 5,
  stepDelayCode = 6,
  stepSoundCode = 7,
  checkForUpdatesCode = 8,
  signOutCode = 9,
  quitCode = 10,
  sensitivityLowCode = 12,
  sensitivityMediumCode = 13,
  sensitivityHighCode = 14,
  delay5Code = 15,
  delay10Code = 16,
  delay20Code = 17,
  delay30Code = 18,
  delay60Code = 19,
  soundCriticalAlarmCode = 20,
  soundDigitalBuzzerCode = 21,
  soundHallAlertCode = 22,
  soundBellCode = 24,
  soundSilentCode = 25,
  delay0Code = 26,
};

// Hands the tray icon's PNG bytes to the interface and runs it on this thread.
[[noreturn]] void startPopoverStatusItem(const std::vector<uint8_t>& icon);

}  // namespace qv
