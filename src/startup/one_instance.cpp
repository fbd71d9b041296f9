#include "startup/one_instance.h"

#include <chrono>

#include "base/activity_log.h"
#include "host/single_instance.h"

namespace qv {

namespace {
// How long a second start waits for a first one that is itself still starting.
constexpr auto handOverPatience = std::chrono::seconds(5);

// Held until the process ends: the lock is what keeps a second guard from starting.
instanceLock* heldLock = nullptr;
}  // namespace

std::optional<int> becomeOnlyInstance(const std::string& dir, std::function<void()> onShowPanel,
                                      std::ostream& out, std::ostream& err) {
  Result<std::unique_ptr<instanceLock>> lock = instanceLock::acquire(dir);
  if (!lock.ok()) {
    err << "quivvel: cannot make sure only one Quivvel runs: " << lock.err.text() << "\n";
    return 1;
  }
  if (lock.value) {
    lock.value->serve(std::move(onShowPanel));
    heldLock = lock.value.release();
    return std::nullopt;
  }
  if (Error askErr = askRunningInstanceToShowPanel(dir, systemClock(), handOverPatience)) {
    err << "quivvel: Quivvel is already running, but " << askErr.text() << "\n";
    appendLogLine("second start: " + askErr.text());
    return 1;
  }
  out << "Quivvel is already running: its panel is open.\n";
  return 0;
}

}  // namespace qv
