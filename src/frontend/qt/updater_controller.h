// Our updater: checks the appcast feed on a schedule and when the user asks, and shows
// the outcome in the update window. Created once, on the main thread, by the updater
// slot; its members are main-thread only unless a comment says otherwise.
#pragma once

#include <QObject>
#include <condition_variable>
#include <memory>

#include "backend/http_client.h"
#include "base/clock.h"
#include "base/mutex.h"
#include "base/stop_signal.h"
#include "frontend/qt/update_window.h"
#include "updates/update_check.h"
#include "updates/update_schedule.h"

namespace qv {

class updaterController : public QObject {
  Q_OBJECT
 public:
  // A controller for `feed`, or null when the build has no feed (empty URL) or the URL
  // may not serve as one. `open` receives the links the user picks.
  static std::unique_ptr<updaterController> create(updateFeed feed, updateWindow::linkOpener open);

  // Waits for the checks still running; they can take up to the feed's time-out.
  ~updaterController() override EXCLUDES(mu_);
  updaterController(const updaterController&) = delete;
  updaterController& operator=(const updaterController&) = delete;

  // A check on the user's request: the window shows at once and then the outcome; a
  // failure also goes to the activity log. Repeated requests each run.
  void checkForUpdates();

  // One scheduled check on the calling worker (any thread). Only a newer release shows
  // the window; being up to date or failing only goes to the activity log.
  void runScheduledCheck();

  // Starts the scheduled checks on a worker of their own, for the process's life: a
  // controller that runs them is never destroyed.
  void startScheduledChecks(Clock& clock, updateSchedule schedule);

  updateWindow* window() const { return window_.get(); }

 private:
  updaterController(updateFeed feed, updateWindow::linkOpener open);
  // Runs `check` on a new worker; the destructor waits for it.
  void runOnWorker(std::function<void()> check) EXCLUDES(mu_);
  // Hands the outcome to the main thread; any thread.
  void deliver(updateOutcome outcome, bool userAsked);

  updateFeed feed_;
  httpClient http_;
  std::unique_ptr<updateWindow> window_;

  Mutex mu_;
  std::condition_variable idle_;
  int running_ GUARDED_BY(mu_) = 0;
};

}  // namespace qv
