#include "base/stop_signal.h"

namespace qv {

StopSignal::StopSignal() : s_(std::make_shared<Shared>()) {}

void StopSignal::close() const {
  std::lock_guard lock(s_->mu);
  s_->closed = true;
  s_->cv.notify_all();
}

bool StopSignal::closed() const {
  std::lock_guard lock(s_->mu);
  return s_->closed;
}

void StopSignal::wait() const {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->closed; });
}

bool StopSignal::waitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(s_->mu);
  return s_->cv.wait_for(lock, timeout, [&] { return s_->closed; });
}

}  // namespace qv
