/*
 * Runs update checks against the feed and sends each outcome to the update window or the activity
 * log. A user request shows the window in its checking state, then runs the check on a detached
 * worker that is counted in running_. Scheduled checks run on the scheduler's own detached thread.
 * Both kinds end in deliver, which logs and, for a user request or a newer release, queues
 * showOutcome back to this object's thread. The destructor blocks until running_ is zero, so
 * counted workers finish before the controller goes.
 */
#include "frontend/qt/updater_controller.h"

#include <thread>

#include "base/activity_log.h"

namespace qv {

std::unique_ptr<updaterController> updaterController::create(updateFeed feed, updateWindow::linkOpener open) {
  // An empty URL means the build has no feed, and a truthy result from checkFeedURL rejects the
  // URL; in either case no controller is made.
  if (feed.url.empty() || checkFeedURL(feed.url, feed.allowLoopbackHTTP)) return nullptr;
  // Uses new rather than make_unique because the constructor is private.
  return std::unique_ptr<updaterController>(new updaterController(std::move(feed), std::move(open)));
}

updaterController::updaterController(updateFeed feed, updateWindow::linkOpener open)
    : feed_(std::move(feed)),
      http_(feed_.timeout),
      window_(std::make_unique<updateWindow>(QString::fromStdString(feed_.currentVersion), std::move(open))) {
}

updaterController::~updaterController() {
  MutexLock lock(mu_);
  // Waits only for workers started by runOnWorker; the scheduled-check thread is not counted in
  // running_.
  idle_.wait(lock.native(), [this]() REQUIRES(mu_) { return running_ == 0; });
}

void updaterController::checkForUpdates() {
  window_->showChecking();
  // The lambda captures this, and the destructor's wait on running_ is what keeps that pointer
  // valid until the worker finishes.
  runOnWorker([this] { deliver(checkForUpdate(feed_, http_), true); });
}

void updaterController::runScheduledCheck() { deliver(checkForUpdate(feed_, http_), false); }

void updaterController::startScheduledChecks(Clock& clock, updateSchedule schedule) {
  std::thread([this, &clock, schedule] {
    runUpdateSchedule(clock, StopSignal(), schedule, [this] { runScheduledCheck(); });
  }).detach();
}

void updaterController::runOnWorker(std::function<void()> check) {
  {
    MutexLock lock(mu_);
    // The count goes up before the thread exists, so a destructor that runs right after this call
    // still waits for the worker.
    ++running_;
  }
  std::thread([this, check = std::move(check)] {
    check();
    MutexLock lock(mu_);
    --running_;
    idle_.notify_all();
  }).detach();
}

void updaterController::deliver(updateOutcome outcome, bool userAsked) {
  // A failed user check is logged and then still shown in the window below.
  if (userAsked && outcome.status == updateStatus::failed) {
    appendLogLine("update check failed: " + outcome.err.text());
  }
  // For a scheduled check, only a newer release falls through to the window; up to date and failed
  // stop here once logged.
  if (!userAsked) {
    switch (outcome.status) {
      case updateStatus::newer:
        appendLogLine("update check: Quivvel " + outcome.version + " is available");
        break;
      case updateStatus::upToDate:
        appendLogLine("update check: up to date");
        return;
      case updateStatus::failed:
        appendLogLine("update check failed: " + outcome.err.text());
        return;
    }
  }
  // Queued to this object: the destructor waits for the workers that post here, and Qt
  // drops what is still queued for an object that is gone.
  QMetaObject::invokeMethod(
      this, [this, outcome = std::move(outcome)] { window_->showOutcome(outcome); }, Qt::QueuedConnection);
}

}  // namespace qv
