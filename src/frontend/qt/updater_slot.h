// The process-wide reference to the updater and the step that ensures it exists, behind
// StartSparkleUpdaterBridge and CheckForUpdatesBridge. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "frontend/qt/updater_controller.h"

namespace qv {

class updaterSlot {
 public:
  // Makes the updater; may give null (a build without update checks).
  using factory = std::function<std::unique_ptr<updaterController>()>;

  explicit updaterSlot(factory make);
  updaterSlot(const updaterSlot&) = delete;
  updaterSlot& operator=(const updaterSlot&) = delete;

  // True when an updater exists afterwards. Makes one only once the application object
  // exists; a failed attempt leaves the slot empty and the next call tries again.
  bool ensure();
  // The start task: ensure, whatever the result.
  void start() { ensure(); }
  // The check task: ensure, and only then ask the updater for a check.
  void check();

  updaterController* controller() const { return controller_.get(); }

  // The process's slot, which makes the updater from the build settings with scheduled
  // checks on the system clock. Never destroyed.
  static updaterSlot& process();
  // Replaces how the process's slot makes its updater (tests, tools); call on the main
  // thread before the first bridge request runs.
  static void setProcessFactory(factory make);

 private:
  factory make_;
  std::unique_ptr<updaterController> controller_;
};

// The feed and schedule that the build settings describe.
updateFeed buildUpdateFeed();
updateSchedule buildUpdateSchedule();

// Opens a link from the update window in the browser on a worker of its own; a failure
// goes to the activity log.
void openUpdateLink(const std::string& url);

}  // namespace qv
