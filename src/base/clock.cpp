/*
 * Provides the real clock, a test clock whose time moves only when told, and Wakeup, a flag that
 * waiters take. A wake sets the flag, signals its own waiters, then calls a notifier and wakes
 * forwarded Wakeups. FakeClock keeps elapsed time under one mutex, and its sleeps block until an
 * advance, a wake or auto-advance frees them.
 */
#include "base/clock.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "base/hot_path.h"

namespace qv {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  HOT_PATH MonoTime monotonic() const override { return std::chrono::steady_clock::now(); }
  HOT_PATH void sleepFor(std::chrono::nanoseconds d) override EXCLUDES(stateLockHeld) {
    std::this_thread::sleep_for(d);
  }
  bool waitFor(Wakeup& w, std::chrono::nanoseconds timeout) override EXCLUDES(stateLockHeld) {
    return w.takeWithin(timeout);
  }
};
}  // namespace

void Wakeup::wake() {
  std::function<void()> notify;
  std::vector<Wakeup*> forwards;
  {
    MutexLock lock(mu_);
    pending_ = true;
    notify = notify_;
    forwards = forwards_;
    cv_.notify_all();
  }
  // Outside our lock: the notifier takes its clock's lock, which its waiter holds while
  // it looks at pending().
  if (notify) notify();
  // Forwards are woken after our lock is released, so each forwarded Wakeup takes only its own
  // lock.
  for (Wakeup* other : forwards) other->wake();
}

void Wakeup::forwardTo(Wakeup& other) {
  MutexLock lock(mu_);
  forwards_.push_back(&other);
}

bool Wakeup::take() {
  MutexLock lock(mu_);
  return std::exchange(pending_, false);
}

bool Wakeup::pending() const {
  MutexLock lock(mu_);
  return pending_;
}

bool Wakeup::takeWithin(std::chrono::nanoseconds timeout) {
  MutexLock lock(mu_);
  // Returns early once pending_ is set, or else after the timeout. Either way the flag is cleared,
  // so each wake is taken once.
  cv_.wait_for(lock.native(), timeout, [&]() REQUIRES(mu_) { return pending_; });
  return std::exchange(pending_, false);
}

void Wakeup::setNotifier(std::function<void()> notify) {
  MutexLock lock(mu_);
  notify_ = std::move(notify);
}

// Polls in slices: with a 1 s timeout it returns after about 10 ms, and returns false unless a
// wake came in the meantime.
bool Clock::waitFor(Wakeup& w, std::chrono::nanoseconds timeout) {
  constexpr std::chrono::nanoseconds slice = std::chrono::milliseconds(10);
  if (!w.pending()) sleepFor(std::min<std::chrono::nanoseconds>(timeout, slice));
  return w.take();
}

Clock& systemClock() {
  // Never destroyed: detached workers may still read the time or sleep while the process
  // exits, and a destroyed clock would end it with "pure virtual method called".
  static auto* clock = new SystemClock();
  return *clock;
}

FakeClock::FakeClock() : FakeClock(WallTime(std::chrono::seconds(1782162790))) {}

FakeClock::FakeClock(WallTime start) : wallStart_(start), monoStart_(MonoTime(std::chrono::hours(1))) {}

WallTime FakeClock::now() const {
  MutexLock lock(mu_);
  // wallStep_ moves only wall time, so stepWall shifts now() while monotonic() stays put.
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_ + wallStep_);
}

MonoTime FakeClock::monotonic() const {
  MutexLock lock(mu_);
  return monoStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_);
}

void FakeClock::sleepFor(std::chrono::nanoseconds d) {
  MutexLock lock(mu_);
  if (autoAdvance_) {
    // Auto-advance turns a sleep into an instant jump of elapsed time. A negative duration leaves
    // time unchanged.
    if (d > std::chrono::nanoseconds::zero()) elapsed_ += d;
    cv_.notify_all();
    return;
  }
  // The deadline is counted from the current elapsed time: sleeping 5 s at elapsed 2 s waits until
  // advances bring elapsed to 7 s.
  auto deadline = elapsed_ + d;
  ++sleepers_;
  ++sleepsBegun_;
  cv_.notify_all();
  cv_.wait(lock.native(), [&]() REQUIRES(mu_) { return elapsed_ >= deadline || autoAdvance_; });
  --sleepers_;
  cv_.notify_all();
}

bool FakeClock::waitFor(Wakeup& w, std::chrono::nanoseconds timeout) {
  MutexLock lock(mu_);
  if (autoAdvance_) {
    // A wake already pending returns at once without moving time. Otherwise the whole timeout
    // passes instantly and the call returns false.
    if (w.take()) return true;
    if (timeout > std::chrono::nanoseconds::zero()) elapsed_ += timeout;
    cv_.notify_all();
    return false;
  }
  auto deadline = elapsed_ + timeout;
  // The notifier lets wake() from another thread rouse this wait. It takes mu_, which the wait
  // releases while it is blocked.
  w.setNotifier([this] {
    MutexLock notifyLock(mu_);
    cv_.notify_all();
  });
  ++sleepers_;
  ++sleepsBegun_;
  cv_.notify_all();
  cv_.wait(lock.native(),
           [&]() REQUIRES(mu_) { return w.pending() || elapsed_ >= deadline || autoAdvance_; });
  --sleepers_;
  cv_.notify_all();
  lock.unlock();
  w.setNotifier(nullptr);
  return w.take();
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  MutexLock lock(mu_);
  elapsed_ += d;
  cv_.notify_all();
}

void FakeClock::stepWall(std::chrono::nanoseconds d) {
  MutexLock lock(mu_);
  wallStep_ += d;
}

void FakeClock::setAutoAdvance(bool on) {
  MutexLock lock(mu_);
  autoAdvance_ = on;
  cv_.notify_all();
}

size_t FakeClock::sleepers() const {
  MutexLock lock(mu_);
  return sleepers_;
}

bool FakeClock::waitForSleepers(size_t n, std::chrono::milliseconds timeout) const {
  MutexLock lock(mu_);
  // Lets a test block until n workers sit in sleepFor or waitFor, so that a following advance
  // reaches them. Returns false on timeout.
  return cv_.wait_for(lock.native(), timeout, [&]() REQUIRES(mu_) { return sleepers_ >= n; });
}

uint64_t FakeClock::sleepsBegun() const {
  MutexLock lock(mu_);
  return sleepsBegun_;
}

bool FakeClock::waitForSleepsBegun(uint64_t n, std::chrono::milliseconds timeout) const {
  MutexLock lock(mu_);
  // Counts every sleep ever begun, so a test sees a new sleep start even when the sleeper count
  // stays the same.
  return cv_.wait_for(lock.native(), timeout, [&]() REQUIRES(mu_) { return sleepsBegun_ >= n; });
}

}  // namespace qv
