// The one source of time for the core. Every wait and deadline goes through a Clock so
// tests can run the 5 s countdown or the 300 s staleness rule in virtual time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/mutex.h"

namespace qv {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// A wake-up call: one worker waits for it on a Clock (Clock::waitFor), any thread gives
// it. A call given while nobody waits is kept for the next wait. Thread-safe.
class Wakeup {
 public:
  void wake() EXCLUDES(mu_);
  // Whether a call came since the last take; clears it.
  bool take() EXCLUDES(mu_);
  bool pending() const EXCLUDES(mu_);
  // Blocks for up to `timeout` of real time until a call comes; takes it.
  bool takeWithin(std::chrono::nanoseconds timeout) EXCLUDES(mu_, stateLockHeld);
  // Called by wake() after the call is recorded, so a clock that waits on its own
  // condition can look again; empty to stop.
  void setNotifier(std::function<void()> notify) EXCLUDES(mu_);
  // Every later wake() also wakes `other`, so a second worker can follow the same
  // changes with a wake-up of its own. `other` must outlive this one.
  void forwardTo(Wakeup& other) EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::condition_variable cv_;
  bool pending_ GUARDED_BY(mu_) = false;
  std::function<void()> notify_ GUARDED_BY(mu_);
  std::vector<Wakeup*> forwards_ GUARDED_BY(mu_);
};

// Thread-safe: any worker may call any member at any time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time: log stamps and time stamps exchanged with the backend. It can jump
  // (NTP, a manual change), so never measure a local interval with it.
  virtual WallTime now() const = 0;
  // A clock that never goes backwards: every local interval and deadline.
  virtual MonoTime monotonic() const = 0;
  // Blocks the calling worker for `d` of this clock's time.
  virtual void sleepFor(std::chrono::nanoseconds d) EXCLUDES(stateLockHeld) = 0;
  // Blocks the calling worker until `w` is woken or `timeout` of this clock's time has
  // passed; true when woken (the call is taken). Like a condition variable it may
  // return early: a clock that cannot be interrupted sleeps at most 10 ms, so its
  // waiters look again at that pace.
  virtual bool waitFor(Wakeup& w, std::chrono::nanoseconds timeout) EXCLUDES(stateLockHeld);
};

// The real clocks of the machine. Lives as long as the process.
Clock& systemClock();

// Virtual time for tests and benchmarks. Both readings move only when `advance` is
// called (or, in auto-advance mode, when a worker sleeps); `stepWall` moves the wall
// reading alone, as an NTP step or a manual clock change does.
class FakeClock final : public Clock {
 public:
  // Starts at 2026-06-22T21:13:10Z unless told otherwise.
  FakeClock();
  explicit FakeClock(WallTime start);
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  WallTime now() const override EXCLUDES(mu_);
  MonoTime monotonic() const override EXCLUDES(mu_);
  // Manual mode: blocks until `advance` has moved time past the deadline.
  // Auto-advance mode: moves time forward by `d` and returns at once.
  void sleepFor(std::chrono::nanoseconds d) override EXCLUDES(mu_, stateLockHeld);
  // Counts as a sleeper like sleepFor. Auto-advance mode: returns at once, moving time
  // by `timeout` unless `w` was already woken.
  bool waitFor(Wakeup& w, std::chrono::nanoseconds timeout) override EXCLUDES(mu_, stateLockHeld);

  // Moves time forward and wakes every sleeper whose deadline has passed.
  void advance(std::chrono::nanoseconds d) EXCLUDES(mu_);
  // Moves only the wall clock, forward or back; sleepers and monotonic time are unaffected.
  void stepWall(std::chrono::nanoseconds d) EXCLUDES(mu_);
  void setAutoAdvance(bool on) EXCLUDES(mu_);
  // Number of workers blocked in sleepFor right now.
  size_t sleepers() const EXCLUDES(mu_);
  // Waits (in real time, up to `timeout`) until at least `n` workers sleep.
  bool waitForSleepers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
      EXCLUDES(mu_);
  // Sleeps begun so far (sleepFor and waitFor). A worker woken by `advance` still counts
  // as a sleeper until it runs; a test that must see it wake and sleep again waits for
  // this count to pass the one read before the advance.
  uint64_t sleepsBegun() const EXCLUDES(mu_);
  bool waitForSleepsBegun(uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
      EXCLUDES(mu_);

 private:
  // Taken before a Wakeup's lock: waitFor looks at its Wakeup with this held.
  mutable Mutex mu_;
  mutable std::condition_variable cv_;
  std::chrono::nanoseconds elapsed_ GUARDED_BY(mu_){0};
  std::chrono::nanoseconds wallStep_ GUARDED_BY(mu_){0};
  // Fixed at construction.
  WallTime wallStart_;
  MonoTime monoStart_;
  size_t sleepers_ GUARDED_BY(mu_) = 0;
  uint64_t sleepsBegun_ GUARDED_BY(mu_) = 0;
  bool autoAdvance_ GUARDED_BY(mu_) = false;
};

}  // namespace qv
