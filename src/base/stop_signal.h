// A one-shot signal shared between a worker and whoever may stop it: the closing side
// calls close() once; every waiter wakes. Copies share the same signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "base/mutex.h"

namespace qv {

class StopSignal {
 public:
  StopSignal();
  // Closes the signal; later calls do nothing.
  void close() const;
  // Lock-free: a worker asks at every step of its loop.
  bool closed() const;
  // Blocks until closed.
  void wait() const EXCLUDES(stateLockHeld);
  // Blocks until closed or `timeout` of real time passed; true when closed.
  bool waitFor(std::chrono::nanoseconds timeout) const EXCLUDES(stateLockHeld);
  friend bool operator==(const StopSignal& a, const StopSignal& b) { return a.s_ == b.s_; }

 private:
  struct Shared {
    Mutex mu;
    std::condition_variable cv;
    // Set under `mu`, so a waiter that looked under it cannot miss the close; read
    // without it.
    std::atomic<bool> closed{false};
  };
  std::shared_ptr<Shared> s_;
};

}  // namespace qv
