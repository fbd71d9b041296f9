// A virtual clock for tests with several workers asleep on it: step() moves time and
// returns only once every worker it woke has done its work and is asleep again, so a
// test can change the world between two steps and know which step saw the change.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/clock.h"

namespace qv::testing {

class lockstepClock final : public Clock {
 public:
  lockstepClock() = default;
  lockstepClock(const lockstepClock&) = delete;
  lockstepClock& operator=(const lockstepClock&) = delete;

  WallTime now() const override {
    std::lock_guard lock(mu_);
    return WallTime(std::chrono::seconds(1782162790)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }
  MonoTime monotonic() const override {
    std::lock_guard lock(mu_);
    return MonoTime(std::chrono::hours(1)) + std::chrono::duration_cast<MonoTime::duration>(elapsed_);
  }
  void sleepFor(std::chrono::nanoseconds d) override {
    std::unique_lock lock(mu_);
    auto deadline = elapsed_ + std::max(d, std::chrono::nanoseconds::zero());
    auto mine = deadlines_.insert(deadline);
    cv_.notify_all();
    cv_.wait(lock, [&] { return elapsed_ >= deadline || released_; });
    deadlines_.erase(mine);
    cv_.notify_all();
  }

  // Moves time by `d`, then waits (up to 10 s of real time) until `workers` workers sleep
  // with deadlines still ahead. False on time-out.
  bool step(std::chrono::nanoseconds d, size_t workers) {
    std::unique_lock lock(mu_);
    elapsed_ += d;
    cv_.notify_all();
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return deadlines_.size() == workers && *deadlines_.begin() > elapsed_; });
  }

  // Every sleep, now and later, returns at once: lets workers run to their end.
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::nanoseconds elapsed_{0};
  std::multiset<std::chrono::nanoseconds> deadlines_;
  bool released_ = false;
};

}  // namespace qv::testing
