// Process entry: builds the shared state, the backend client and the action queues,
// starts the start-up worker and gives the main thread to the interface.
#include <thread>

#include "app/actions.h"
#include "app/run_app.h"
#include "app/state.h"
#include "app/termination_signals.h"
#include "backend/firebase_client.h"
#include "ui/bridge.h"
#include "ui/tray_icon.h"

int main() {
  // Before any thread exists, so every thread inherits the mask and only the watcher
  // takes these signals.
  qv::blockTerminationSignals();
  // Created once and never destroyed: workers hold references until the process ends.
  auto* state = new qv::appState();
  auto* client = new qv::firebaseClient();
  auto* actions = new qv::appActions();
  qv::publishAppActions(actions);
  qv::startTerminationSignalWatcher(*state);

  std::thread([state, client, actions] { qv::runApp(*state, *client, *actions); }).detach();

  qv::startPopoverStatusItem(qv::getTrayIcon(false));
}
