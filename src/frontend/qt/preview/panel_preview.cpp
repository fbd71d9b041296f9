// Runs the Qt front end alone with a panel look chosen on the command line, for
// screenshots and checks by hand. The panel opens from the tray icon as usual; no core
// runs, so the controls change nothing.
// Shows the tray icon of the armed or disarmed state.
//   quivvel-panel-preview [--signed-in] [--armed] [--alert] [--countdown=TEXT] [--auto-arm]
#include <cstring>
#include <string>

#include "app/panel_labels.h"
#include "tray/bridge.h"
#include "tray/tray_icon.h"

int main(int argc, char** argv) {
  bool signedIn = false;
  bool armed = false;
  bool alert = false;
  bool autoArm = false;
  std::string countdown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--signed-in") {
      signedIn = true;
    } else if (arg == "--armed") {
      armed = true;
    } else if (arg == "--alert") {
      alert = true;
    } else if (arg == "--auto-arm") {
      autoArm = true;
    } else if (arg.starts_with("--countdown=")) {
      countdown = arg.substr(std::strlen("--countdown="));
    }
  }
  const auto& icon = qv::getTrayIcon(armed);
  const char* email = signedIn ? "jane.d***@example.com" : qv::notSignedInLabel;
  // Sent before the event loop runs: it waits in the queue and is shown once the loop runs.
  UpdatePopoverBridge(signedIn ? 1 : 0, email, armed ? 1 : 0, alert ? 1 : 0, "Medium", autoArm ? 1 : 0,
                      "5 sec", "Critical", "", countdown.c_str(), icon.data(),
                      static_cast<int32_t>(icon.size()));
  StartPopoverStatusItem(icon.data(), static_cast<int32_t>(icon.size()));
  return 0;
}
