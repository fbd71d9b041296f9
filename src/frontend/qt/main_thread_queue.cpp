#include "frontend/qt/main_thread_queue.h"

#include <QMetaObject>

namespace qv {

mainThreadQueue::~mainThreadQueue() { delete runner_; }

mainThreadQueue& mainThreadQueue::process() {
  // Never destroyed: workers may post until the process ends.
  static auto* queue = new mainThreadQueue();
  return *queue;
}

void mainThreadQueue::post(std::function<void()> task) {
  {
    MutexLock lock(mu_);
    tasks_.push_back(std::move(task));
    if (!runner_ || drainScheduled_) return;
    drainScheduled_ = true;
  }
  scheduleDrain();
}

void mainThreadQueue::attach() {
  {
    MutexLock lock(mu_);
    if (runner_) return;
    runner_ = new QObject();
    if (tasks_.empty()) return;
    drainScheduled_ = true;
  }
  scheduleDrain();
}

void mainThreadQueue::scheduleDrain() {
  // runner_ is written once, before any drain is scheduled, and never changes after.
  QMetaObject::invokeMethod(
      runner_, [this] { drain(); }, Qt::QueuedConnection);
}

void mainThreadQueue::drain() {
  // One task per turn of the event loop, so a busy worker cannot starve input events.
  std::function<void()> task;
  bool more = false;
  {
    MutexLock lock(mu_);
    if (tasks_.empty()) {
      drainScheduled_ = false;
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
    more = !tasks_.empty();
    drainScheduled_ = more;
  }
  if (more) scheduleDrain();
  task();
}

}  // namespace qv
