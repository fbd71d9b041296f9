// A mutex the thread-safety analysis understands, and its scoped holder.
// Use `MutexLock lock(state.mu);` to hold a lock for a scope; fields it guards carry
// GUARDED_BY(mu), functions that expect it held carry REQUIRES(mu), functions that take
// it themselves carry EXCLUDES(mu). A condition variable waits on `lock.native()`; its
// predicate lambda says REQUIRES(mu), since the analysis looks at a lambda on its own.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace qv {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // Tells the analysis the caller holds this mutex where it cannot see it.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mu_;
};

// Not a lock but a name the analysis tracks: "the application state's lock is held",
// whichever state it is. That lock (a StateMutex) takes it along, the state's fields are
// guarded by it as well, and whatever may block on the outside world (starting or
// waiting for a child process, a call to the backend) EXCLUDES it. So the compiler
// refuses such a call under the state's lock, also inside a function that only expects
// the lock held: reading the state there requires this mark too.
class CAPABILITY("state lock") StateLockMark {};
inline StateLockMark stateLockHeld;

// The application state's lock: a Mutex whose MutexLock also holds `stateLockHeld`.
class StateMutex final : public Mutex {
 public:
  void assertHeld() const ASSERT_CAPABILITY(this) ASSERT_CAPABILITY(stateLockHeld) {}
};

// Holds `mu` from construction to destruction; `unlock`/`lock` in between are allowed.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
  explicit MutexLock(StateMutex& mu) ACQUIRE(mu, stateLockHeld) : lock_(mu.mu_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }
  // For waiting on a condition variable with the lock held.
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace qv
