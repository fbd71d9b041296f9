/*
 * Defines the bridge's C entry points so that they record into process-wide state instead of
 * driving a panel, and recordingBridge's static methods read, reset and wait on that same state.
 * Each entry point appends or counts under the one mutex and then notifies the condition variable,
 * so a wait returns as soon as its count is reached.
 */
#include "support/recording_bridge.h"

#include <condition_variable>
#include <mutex>

#include "tray/bridge.h"

namespace qv::testing {

namespace {
// Never destroyed: workers started by runApp are never joined and may still hand the
// interface an update while the test process exits.
std::mutex& mu = *new std::mutex;
std::condition_variable& cv = *new std::condition_variable;
std::vector<panelUpdate>& recorded = *new std::vector<panelUpdate>;
// Counters guarded by mu; reset() zeroes them together with the recorded updates.
size_t quits = 0;
size_t updaterStarts = 0;
size_t updateChecks = 0;

// Turns a null C string into "<null>", so a test can tell a null pointer from an empty string.
std::string text(const char* s) { return s ? s : "<null>"; }
}  // namespace

std::vector<panelUpdate> recordingBridge::updates() {
  std::lock_guard lock(mu);
  return recorded;
}

size_t recordingBridge::quitCount() {
  std::lock_guard lock(mu);
  return quits;
}

size_t recordingBridge::updaterStartCount() {
  std::lock_guard lock(mu);
  return updaterStarts;
}

size_t recordingBridge::updateCheckCount() {
  std::lock_guard lock(mu);
  return updateChecks;
}

void recordingBridge::reset() {
  std::lock_guard lock(mu);
  recorded.clear();
  quits = 0;
  updaterStarts = 0;
  updateChecks = 0;
}

bool recordingBridge::waitForUpdates(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  // wait_for with a predicate checks first, so this returns true at once when n updates are
  // already recorded.
  return cv.wait_for(lock, timeout, [&] { return recorded.size() >= n; });
}

bool recordingBridge::waitForQuit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  return cv.wait_for(lock, timeout, [&] { return quits > 0; });
}

bool recordingBridge::waitForUpdateChecks(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu);
  return cv.wait_for(lock, timeout, [&] { return updateChecks >= n; });
}

}  // namespace qv::testing

using qv::testing::panelUpdate;

// Records nothing, so no count reflects a start of the status item.
extern "C" void StartPopoverStatusItem(const void*, int32_t) {}

extern "C" void UpdatePopoverBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                                    const char* sensitivity, int32_t autoArm, const char* delay,
                                    const char* sound, const char* message, const char* armCountdown,
                                    const void* icon, int32_t iconLength) {
  using qv::testing::text;
  // The whole panelUpdate is built outside the lock; mu is held only for the push and the notify.
  panelUpdate u;
  u.signedIn = signedIn != 0;
  u.email = text(email);
  u.armed = armed != 0;
  u.alert = alert != 0;
  u.sensitivity = text(sensitivity);
  u.autoArm = autoArm != 0;
  u.delay = text(delay);
  u.sound = text(sound);
  u.message = text(message);
  u.armCountdown = text(armCountdown);
  // iconNull records only whether the pointer was null; bytes are copied only when it is set and
  // the length is positive, so a length of zero or less leaves `icon` empty.
  u.iconNull = icon == nullptr;
  if (icon && iconLength > 0) {
    auto* p = static_cast<const uint8_t*>(icon);
    u.icon.assign(p, p + iconLength);
  }
  std::lock_guard lock(qv::testing::mu);
  qv::testing::recorded.push_back(std::move(u));
  qv::testing::cv.notify_all();
}

extern "C" void QuitPopoverAppBridge(void) {
  std::lock_guard lock(qv::testing::mu);
  ++qv::testing::quits;
  qv::testing::cv.notify_all();
}

extern "C" void StartSparkleUpdaterBridge(void) {
  std::lock_guard lock(qv::testing::mu);
  ++qv::testing::updaterStarts;
  qv::testing::cv.notify_all();
}

extern "C" void CheckForUpdatesBridge(void) {
  std::lock_guard lock(qv::testing::mu);
  ++qv::testing::updateChecks;
  qv::testing::cv.notify_all();
}
