/*
 * Keeps the single process-wide updater and makes it lazily on the main thread, once a Qt
 * application object exists. The two C bridge functions post their task to the main-thread queue.
 * There, start only ensures the updater, while check also asks it for a check. The default factory
 * builds the feed and schedule from the build settings and starts scheduled checks as soon as a
 * controller is made.
 */
#include "frontend/qt/updater_slot.h"

#include <quivvel/build_settings.h>

#include <QCoreApplication>
#include <thread>

#include "base/activity_log.h"
#include "frontend/qt/main_thread_queue.h"
#include "tray/bridge.h"
#include "updates/open_web_page.h"

namespace qv {

updaterSlot::updaterSlot(factory make) : make_(std::move(make)) {}

bool updaterSlot::ensure() {
  if (controller_) return true;
  // Without an application object nothing is made, and controller_ stays empty so that a later
  // call tries again.
  if (QCoreApplication::instance() == nullptr) return false;
  controller_ = make_ ? make_() : nullptr;
  return controller_ != nullptr;
}

void updaterSlot::check() {
  if (ensure()) controller_->checkForUpdates();
}

updaterSlot& updaterSlot::process() {
  // Never deleted, so its controller, whose scheduled-check thread runs for the process's life, is
  // never destroyed.
  static auto* slot = new updaterSlot([] {
    auto controller = updaterController::create(buildUpdateFeed(), openUpdateLink);
    if (controller) controller->startScheduledChecks(systemClock(), buildUpdateSchedule());
    return controller;
  });
  return *slot;
}

// Replaces only the factory; a controller that was already made stays in place.
void updaterSlot::setProcessFactory(factory make) { process().make_ = std::move(make); }

updateFeed buildUpdateFeed() {
  updateFeed feed;
  feed.url = settings::updateFeedURL;
  feed.currentVersion = settings::projectVersion;
  feed.allowLoopbackHTTP = settings::updateFeedAllowLoopbackHTTP;
  return feed;
}

updateSchedule buildUpdateSchedule() {
  return {std::chrono::seconds(settings::updateFirstCheckDelaySeconds),
          std::chrono::seconds(settings::updateCheckIntervalSeconds)};
}

void openUpdateLink(const std::string& url) {
  // The browser may take its time to start; the window stays responsive meanwhile.
  std::thread([url] {
    if (Error err = openWebPage(url)) appendLogLine("open update link: " + err.text());
  }).detach();
}

}  // namespace qv

extern "C" void StartSparkleUpdaterBridge(void) {
  qv::mainThreadQueue::process().post([] { qv::updaterSlot::process().start(); });
}

extern "C" void CheckForUpdatesBridge(void) {
  qv::mainThreadQueue::process().post([] { qv::updaterSlot::process().check(); });
}
