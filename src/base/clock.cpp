#include "base/clock.h"

#include <thread>

namespace qv {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonoTime monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

FakeClock::FakeClock() : FakeClock(WallTime(std::chrono::seconds(1782162790))) {}

FakeClock::FakeClock(WallTime start) : wallStart_(start), monoStart_(MonoTime(std::chrono::hours(1))) {}

WallTime FakeClock::now() const {
  std::lock_guard lock(mu_);
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_ + wallStep_);
}

MonoTime FakeClock::monotonic() const {
  std::lock_guard lock(mu_);
  return monoStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_);
}

void FakeClock::sleepFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(mu_);
  if (autoAdvance_) {
    if (d > std::chrono::nanoseconds::zero()) elapsed_ += d;
    cv_.notify_all();
    return;
  }
  auto deadline = elapsed_ + d;
  ++sleepers_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return elapsed_ >= deadline || autoAdvance_; });
  --sleepers_;
  cv_.notify_all();
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  elapsed_ += d;
  cv_.notify_all();
}

void FakeClock::stepWall(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  wallStep_ += d;
}

void FakeClock::setAutoAdvance(bool on) {
  std::lock_guard lock(mu_);
  autoAdvance_ = on;
  cv_.notify_all();
}

size_t FakeClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

bool FakeClock::waitForSleepers(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

}  // namespace qv
