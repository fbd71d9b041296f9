// The orderly end of the process. Quitting (the Quit action or a termination signal)
// closes `requested()`; a worker that holds something the process must not leave
// behind (the sample ring in /dev/shm) enrolls, watches `requested()`, lets go of it and
// leaves; quitting waits for every enrolled worker before the process ends.
// Thread-safe: any worker may call any member.
#pragma once

#include <chrono>
#include <condition_variable>

#include "base/mutex.h"
#include "base/stop_signal.h"

namespace qv {

class shutdownCoordinator {
 public:
  shutdownCoordinator() = default;
  shutdownCoordinator(const shutdownCoordinator&) = delete;
  shutdownCoordinator& operator=(const shutdownCoordinator&) = delete;

  // Closed once quitting has begun.
  const StopSignal& requested() const { return requested_; }

  // Marks the calling worker as one that quitting waits for, until it leaves.
  void enroll() EXCLUDES(mu_);
  void leave() EXCLUDES(mu_);

  // True for the first caller only: the one that carries out the quit.
  bool begin() EXCLUDES(mu_);

  // Closes `requested()` and waits until every enrolled worker has left, or until
  // `limit` of real time has passed (a watchdog: a stuck worker must not keep the
  // process alive). True when all have left.
  bool requestAndWait(std::chrono::milliseconds limit) EXCLUDES(mu_, stateLockHeld);

 private:
  StopSignal requested_;
  Mutex mu_;
  std::condition_variable left_;
  int enrolled_ GUARDED_BY(mu_) = 0;
  bool begun_ GUARDED_BY(mu_) = false;
};

// Enrolls for a scope: leaves on every way out of it.
class shutdownEnrollment {
 public:
  explicit shutdownEnrollment(shutdownCoordinator& c) : c_(c) { c_.enroll(); }
  ~shutdownEnrollment() { c_.leave(); }
  shutdownEnrollment(const shutdownEnrollment&) = delete;
  shutdownEnrollment& operator=(const shutdownEnrollment&) = delete;

 private:
  shutdownCoordinator& c_;
};

}  // namespace qv
