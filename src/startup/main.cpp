// Process entry: answers the command line, makes sure this is the user's only Quivvel,
// builds the shared state, the backend client and the action queues, starts the start-up
// worker and gives the main thread to the interface.
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/state.h"
#include "backend/firebase_client.h"
#include "host/single_instance.h"
#include "startup/command_line.h"
#include "startup/one_instance.h"
#include "startup/run_app.h"
#include "startup/termination_signals.h"
#include "tray/bridge.h"
#include "tray/tray_icon.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (auto status = qv::answerCommandLine(args, std::cout, std::cerr)) return *status;
  // Before any thread exists, so every thread inherits the mask and only the watcher
  // takes these signals.
  qv::blockTerminationSignals();
  // Before any worker starts: a second guard must not touch the backend or the alarm.
  if (auto status = qv::becomeOnlyInstance(
          qv::instanceDirectory(), [] { ShowPopoverPanelBridge(); }, std::cout, std::cerr)) {
    return *status;
  }

  // Created once and never destroyed: workers hold references until the process ends.
  auto* state = new qv::appState();
  auto* client = new qv::firebaseClient();
  auto* actions = new qv::appActions();
  qv::publishAppActions(actions);
  qv::startTerminationSignalWatcher(*state);

  std::thread([state, client, actions] { qv::runApp(*state, *client, *actions); }).detach();

  qv::startPopoverStatusItem(qv::getTrayIcon(false));
}
