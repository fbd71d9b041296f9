#include "accelerometer/reader_control.h"

#include <cmath>

#include "base/hot_path.h"

namespace qv::sensor {

namespace {
// Resuming wakes the reader; the timeout only bounds a wait nobody ends.
constexpr std::chrono::hours pausedWaitLimit{1};
constexpr double unitsPerG = 65536.0;

HOT_PATH double magnitude(const axisReading& r) {
  const double x = r[0] / unitsPerG, y = r[1] / unitsPerG, z = r[2] / unitsPerG;
  return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

void readerControl::pause() {
  paused_.store(true);
  {
    MutexLock lock(mu_);
    cv_.wait(lock.native(), [&] { return !reading_.load() || released_.load(); });
  }
  // After the last reading before the pause has been compared, so the first after it
  // wakes whatever it shows.
  forgetLast_.store(true, std::memory_order_relaxed);
}

void readerControl::resume() {
  paused_.store(false);
  resumed_.wake();
}

void readerControl::release() {
  {
    MutexLock lock(mu_);
    released_.store(true);
    cv_.notify_all();
  }
  resumed_.wake();
}

void readerControl::wakeOnlyOnJumpsAbove(double g) { quietJump_.store(g, std::memory_order_relaxed); }

HOT_PATH bool readerControl::tryBeginReading() {
  reading_.store(true);
  if (!paused_.load() || released_.load()) return true;
  finishReading();
  return false;
}

HOT_PATH bool readerControl::beginReading(Clock& clock) {
  bool waited = false;
  while (!tryBeginReading()) {
    waited = true;
    // A resume between the look and the wait is kept by the wake-up.
    clock.waitFor(resumed_, pausedWaitLimit);
  }
  return waited;
}

HOT_PATH void readerControl::finishReading() {
  reading_.store(false);
  // Only a pause can be waiting for this; without one the reader takes no lock.
  if (paused_.load()) {
    MutexLock lock(mu_);
    cv_.notify_all();
  }
}

HOT_PATH bool readerControl::worthWaking(const axisReading& r) {
  if (forgetLast_.load(std::memory_order_relaxed) && forgetLast_.exchange(false, std::memory_order_relaxed)) {
    lastMagnitude_.reset();
  }
  const double quietJump = quietJump_.load(std::memory_order_relaxed);
  if (quietJump <= 0) return true;
  const double m = magnitude(r);
  const bool jump = !lastMagnitude_ || std::abs(m - *lastMagnitude_) > quietJump;
  lastMagnitude_ = m;
  return jump;
}

HOT_PATH void readerControl::endReading(const std::optional<axisReading>& appendedOne) {
  const bool wake = appendedOne && worthWaking(*appendedOne);
  finishReading();
  if (wake) appended_.wake();
}

}  // namespace qv::sensor
