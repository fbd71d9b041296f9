#include "sensor/reader_control.h"

namespace qv::sensor {

namespace {
// Resuming wakes the reader; the timeout only bounds a wait nobody ends.
constexpr std::chrono::hours pausedWaitLimit{1};
}  // namespace

void readerControl::pause() {
  std::unique_lock lock(mu_);
  paused_ = true;
  cv_.wait(lock, [&] { return !reading_ || released_; });
}

void readerControl::resume() {
  {
    std::lock_guard lock(mu_);
    paused_ = false;
  }
  resumed_.wake();
}

void readerControl::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  resumed_.wake();
}

bool readerControl::beginReading(Clock& clock) {
  bool waited = false;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (!paused_ || released_) {
        reading_ = true;
        return waited;
      }
    }
    waited = true;
    // A resume between the look and the wait is kept by the wake-up.
    clock.waitFor(resumed_, pausedWaitLimit);
  }
}

bool readerControl::tryBeginReading() {
  std::lock_guard lock(mu_);
  if (paused_ && !released_) return false;
  reading_ = true;
  return true;
}

void readerControl::endReading(bool appendedOne) {
  {
    std::lock_guard lock(mu_);
    reading_ = false;
    cv_.notify_all();
  }
  if (appendedOne) appended_.wake();
}

}  // namespace qv::sensor
