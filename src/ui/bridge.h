// The seam between the core and the native interface: plain C entry points with plain
// data. The core calls the interface's entries from any thread; they only hand work to
// the main thread and copy everything they keep before returning.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
// Creates the status item and panel, then runs the event loop on the calling (main)
// thread. Does not return while the application runs. The icon may be null.
void StartPopoverStatusItem(const void* icon, int32_t iconLength);
// Hands one panel update to the main thread and returns without waiting.
void UpdatePopoverBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                         const char* sensitivity, int32_t autoArm, const char* delay, const char* sound,
                         const char* message, const char* armCountdown, const void* icon, int32_t iconLength);
// Asks the interface to end the application; returns at once.
void QuitPopoverAppBridge(void);
// Asks the main thread to create the updater if it does not exist yet; returns at once.
void StartSparkleUpdaterBridge(void);
// Asks the main thread to create the updater if needed and, when it exists, to check for
// updates; returns at once. A build without update checks does nothing.
void CheckForUpdatesBridge(void);
// Asks the interface to open the panel (a later start of Quivvel wants it); returns at
// once. Any thread.
void ShowPopoverPanelBridge(void);
}

namespace qv {

// Hands the tray icon's PNG bytes to the interface and runs it on this thread.
[[noreturn]] void startPopoverStatusItem(const std::vector<uint8_t>& icon);

}  // namespace qv
