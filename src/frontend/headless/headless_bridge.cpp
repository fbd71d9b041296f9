// The interface for headless runs and tools: prints each panel update as one line on
// standard output and blocks the main thread until quit.
#include <condition_variable>
#include <cstdio>
#include <string>

#include "base/mutex.h"
#include "tray/bridge.h"

namespace {
// Serialises the lines on standard output and guards the quit request.
qv::Mutex mu;
std::condition_variable cv;
bool quitRequested GUARDED_BY(mu) = false;

std::string quoted(const char* s) {
  std::string out = "\"";
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    if (*p == '\n') {
      out += "\\n";
      continue;
    }
    out += *p;
  }
  return out + "\"";
}
}  // namespace

extern "C" void StartPopoverStatusItem(const void* /*icon*/, int32_t iconLength) {
  qv::MutexLock lock(mu);
  std::printf("status item started (icon %d bytes)\n", iconLength);
  std::fflush(stdout);
  cv.wait(lock.native(), []() REQUIRES(mu) { return quitRequested; });
  std::printf("quit\n");
  std::fflush(stdout);
}

extern "C" void UpdatePopoverBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                                    const char* sensitivity, int32_t autoArm, const char* delay,
                                    const char* sound, const char* message, const char* armCountdown,
                                    const void* /*icon*/, int32_t iconLength) {
  std::string line = "panel signedIn=" + std::to_string(signedIn) + " email=" + quoted(email) +
                     " armed=" + std::to_string(armed) + " alert=" + std::to_string(alert) +
                     " sensitivity=" + quoted(sensitivity) + " autoArm=" + std::to_string(autoArm) +
                     " delay=" + quoted(delay) + " sound=" + quoted(sound) + " message=" + quoted(message) +
                     " armCountdown=" + quoted(armCountdown) + " icon=" + std::to_string(iconLength) + "B\n";
  qv::MutexLock lock(mu);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

extern "C" void QuitPopoverAppBridge(void) {
  qv::MutexLock lock(mu);
  quitRequested = true;
  cv.notify_all();
}

// No updater here: the requests are printed so that runs can see them arrive.
extern "C" void StartSparkleUpdaterBridge(void) {
  qv::MutexLock lock(mu);
  std::puts("updater start requested");
  std::fflush(stdout);
}

extern "C" void CheckForUpdatesBridge(void) {
  qv::MutexLock lock(mu);
  std::puts("update check requested");
  std::fflush(stdout);
}

extern "C" void ShowPopoverPanelBridge(void) {
  qv::MutexLock lock(mu);
  std::printf("show panel\n");
  std::fflush(stdout);
}
