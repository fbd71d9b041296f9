#include "base/clock.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace qv {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonoTime monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
  bool waitFor(Wakeup& w, std::chrono::nanoseconds timeout) override { return w.takeWithin(timeout); }
};
}  // namespace

void Wakeup::wake() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mu_);
    pending_ = true;
    notify = notify_;
    cv_.notify_all();
  }
  // Outside our lock: the notifier takes its clock's lock, which its waiter holds while
  // it looks at pending().
  if (notify) notify();
}

bool Wakeup::take() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, false);
}

bool Wakeup::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

bool Wakeup::takeWithin(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return pending_; });
  return std::exchange(pending_, false);
}

void Wakeup::setNotifier(std::function<void()> notify) {
  std::lock_guard lock(mu_);
  notify_ = std::move(notify);
}

bool Clock::waitFor(Wakeup& w, std::chrono::nanoseconds timeout) {
  constexpr std::chrono::nanoseconds slice = std::chrono::milliseconds(10);
  if (!w.pending()) sleepFor(std::min<std::chrono::nanoseconds>(timeout, slice));
  return w.take();
}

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

bool FakeClock::waitFor(Wakeup& w, std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  if (autoAdvance_) {
    if (w.take()) return true;
    if (timeout > std::chrono::nanoseconds::zero()) elapsed_ += timeout;
    cv_.notify_all();
    return false;
  }
  auto deadline = elapsed_ + timeout;
  w.setNotifier([this] {
    std::lock_guard notifyLock(mu_);
    cv_.notify_all();
  });
  ++sleepers_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return w.pending() || elapsed_ >= deadline || autoAdvance_; });
  --sleepers_;
  cv_.notify_all();
  lock.unlock();
  w.setNotifier(nullptr);
  return w.take();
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
