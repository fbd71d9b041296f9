// A clock that passes everything on to another and writes down how long each sleep was
// asked to last, so a test can tell a worker still asleep from one that woke and slept
// again.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"

namespace qv::testing {

class sleepLog final : public Clock {
 public:
  explicit sleepLog(Clock& inner) : inner_(inner) {}
  WallTime now() const override { return inner_.now(); }
  MonoTime monotonic() const override { return inner_.monotonic(); }
  void sleepFor(std::chrono::nanoseconds d) override EXCLUDES(stateLockHeld) {
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(d);
    }
    inner_.sleepFor(d);
  }
  bool waitFor(Wakeup& w, std::chrono::nanoseconds timeout) override EXCLUDES(stateLockHeld) {
    return inner_.waitFor(w, timeout);
  }
  // Every sleep asked for so far, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  Clock& inner_;
  mutable std::mutex mu_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace qv::testing
