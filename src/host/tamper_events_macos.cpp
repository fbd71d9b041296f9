#include "host/tamper_events.h"

namespace qv {

namespace {

// Sleep and shutdown wait for nobody here: IOKit's power notifications, which could hold
// them, are not reachable from a command line.
class noSleepDelayLock final : public sleepDelayLock {
 public:
  Error take() override { return {}; }
  void release() override {}
  bool held() const override { return false; }
};

}  // namespace

std::unique_ptr<tamperEventSource> newPlatformTamperEventSource(Clock& clock) {
  return std::make_unique<commandTamperSource>(clock);
}

std::unique_ptr<sleepDelayLock> newPlatformSleepDelayLock() { return std::make_unique<noSleepDelayLock>(); }

}  // namespace qv
