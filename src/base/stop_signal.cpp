/*
 * Copies share one Shared block; close sets the flag under its mutex and notifies, while waiters
 * test it under that mutex.
 */
#include "base/stop_signal.h"

#include "base/hot_path.h"

namespace qv {

StopSignal::StopSignal() : s_(std::make_shared<Shared>()) {}

void StopSignal::close() const {
  MutexLock lock(s_->mu);
  s_->closed.store(true, std::memory_order_release);
  s_->cv.notify_all();
}

// Acquire pairs with close's release store, so what the closer wrote beforehand is visible.
HOT_PATH bool StopSignal::closed() const { return s_->closed.load(std::memory_order_acquire); }

void StopSignal::wait() const {
  MutexLock lock(s_->mu);
  s_->cv.wait(lock.native(), [&] { return s_->closed.load(std::memory_order_relaxed); });
}

bool StopSignal::waitFor(std::chrono::nanoseconds timeout) const {
  MutexLock lock(s_->mu);
  return s_->cv.wait_for(lock.native(), timeout, [&] { return s_->closed.load(std::memory_order_relaxed); });
}

}  // namespace qv
