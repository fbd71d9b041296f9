/*
 * Enrolled workers are counted under one mutex; leave() notifies when the count reaches zero,
 * which requestAndWait waits for.
 */
#include "base/shutdown.h"

namespace qv {

void shutdownCoordinator::enroll() {
  MutexLock lock(mu_);
  ++enrolled_;
}

void shutdownCoordinator::leave() {
  MutexLock lock(mu_);
  if (--enrolled_ == 0) left_.notify_all();
}

bool shutdownCoordinator::begin() {
  MutexLock lock(mu_);
  if (begun_) return false;
  begun_ = true;
  return true;
}

bool shutdownCoordinator::requestAndWait(std::chrono::milliseconds limit) {
  // Closed before taking the lock, so workers watching requested() can start letting go at once.
  requested_.close();
  MutexLock lock(mu_);
  return left_.wait_for(lock.native(), limit, [this]() REQUIRES(mu_) { return enrolled_ == 0; });
}

}  // namespace qv
