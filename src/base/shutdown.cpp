#include "base/shutdown.h"

namespace qv {

void shutdownCoordinator::enroll() {
  std::lock_guard lock(mu_);
  ++enrolled_;
}

void shutdownCoordinator::leave() {
  std::lock_guard lock(mu_);
  if (--enrolled_ == 0) left_.notify_all();
}

bool shutdownCoordinator::begin() {
  std::lock_guard lock(mu_);
  if (begun_) return false;
  begun_ = true;
  return true;
}

bool shutdownCoordinator::requestAndWait(std::chrono::milliseconds limit) {
  requested_.close();
  std::unique_lock lock(mu_);
  return left_.wait_for(lock, limit, [this] { return enrolled_ == 0; });
}

}  // namespace qv
