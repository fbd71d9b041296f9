#include "base/stop_signal.h"

namespace qv {

StopSignal::StopSignal() : s_(std::make_shared<Shared>()) {}

void StopSignal::close() const {
  MutexLock lock(s_->mu);
  s_->closed = true;
  s_->cv.notify_all();
}

bool StopSignal::closed() const {
  MutexLock lock(s_->mu);
  return s_->closed;
}

void StopSignal::wait() const {
  MutexLock lock(s_->mu);
  s_->cv.wait(lock.native(), [&]() REQUIRES(s_->mu) { return s_->closed; });
}

bool StopSignal::waitFor(std::chrono::nanoseconds timeout) const {
  MutexLock lock(s_->mu);
  return s_->cv.wait_for(lock.native(), timeout, [&]() REQUIRES(s_->mu) { return s_->closed; });
}

}  // namespace qv
