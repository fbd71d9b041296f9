#include "accelerometer/reader_control.h"

#include <cmath>

namespace qv::sensor {

namespace {
// Resuming wakes the reader; the timeout only bounds a wait nobody ends.
constexpr std::chrono::hours pausedWaitLimit{1};
constexpr double unitsPerG = 65536.0;

double magnitude(const axisReading& r) {
  const double x = r[0] / unitsPerG, y = r[1] / unitsPerG, z = r[2] / unitsPerG;
  return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

void readerControl::pause() {
  MutexLock lock(mu_);
  paused_ = true;
  lastMagnitude_.reset();
  cv_.wait(lock.native(), [&] {
    mu_.assertHeld();
    return !reading_ || released_;
  });
}

void readerControl::resume() {
  {
    MutexLock lock(mu_);
    paused_ = false;
  }
  resumed_.wake();
}

void readerControl::release() {
  {
    MutexLock lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  resumed_.wake();
}

void readerControl::wakeOnlyOnJumpsAbove(double g) {
  MutexLock lock(mu_);
  quietJump_ = g;
}

bool readerControl::beginReading(Clock& clock) {
  bool waited = false;
  for (;;) {
    {
      MutexLock lock(mu_);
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
  MutexLock lock(mu_);
  if (paused_ && !released_) return false;
  reading_ = true;
  return true;
}

bool readerControl::worthWaking(const axisReading& r) {
  if (quietJump_ <= 0) return true;
  const double m = magnitude(r);
  const bool jump = !lastMagnitude_ || std::abs(m - *lastMagnitude_) > quietJump_;
  lastMagnitude_ = m;
  return jump;
}

void readerControl::endReading(const std::optional<axisReading>& appendedOne) {
  bool wake = false;
  {
    MutexLock lock(mu_);
    reading_ = false;
    wake = appendedOne && worthWaking(*appendedOne);
    cv_.notify_all();
  }
  if (wake) appended_.wake();
}

}  // namespace qv::sensor
