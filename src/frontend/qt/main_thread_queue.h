// One first-in, first-out queue of tasks that the main thread's event loop runs, one at
// a time, in the order they were posted. Tasks posted before the loop runs (or before
// attach) wait and run once it does. post() may be called from any thread and never
// waits for the main thread; attach() runs on the main thread.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

#include "base/mutex.h"

namespace qv {

class mainThreadQueue {
 public:
  mainThreadQueue() = default;
  ~mainThreadQueue();
  mainThreadQueue(const mainThreadQueue&) = delete;
  mainThreadQueue& operator=(const mainThreadQueue&) = delete;

  // The process's queue, which the bridge entries post to.
  static mainThreadQueue& process();

  void post(std::function<void()> task) EXCLUDES(mu_);
  // From now on the calling thread's event loop runs the tasks, starting with those
  // already waiting. Call once, on the main thread, with a Qt application in place.
  void attach() EXCLUDES(mu_);

 private:
  void scheduleDrain();
  void drain() EXCLUDES(mu_);

  Mutex mu_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mu_);
  // Lives on the main thread; set once by attach under mu_, before any drain is
  // scheduled, so a scheduled drain reads it without the lock.
  QObject* runner_ = nullptr;
  bool drainScheduled_ GUARDED_BY(mu_) = false;
};

}  // namespace qv
