/*
 * Ends the process once. Keep-awake and the alarm stop before the wait on workers, so they end
 * even if cleanup times out.
 */
#include "app/quit.h"

#include "app/host_services.h"
#include "base/activity_log.h"
#include "tray/bridge.h"

namespace qv {

void quitApplication(appState& state) {
  if (!state.shutdown.begin()) return;
  stopKeepAwake(state);
  stopAlertSound(state);
  if (!state.shutdown.requestAndWait(quitCleanupLimit)) {
    appendLogLine("quit: workers did not finish cleaning up in time", *state.clock);
  }
  QuitPopoverAppBridge();
}

}  // namespace qv
