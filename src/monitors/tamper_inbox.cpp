/*
 * Queues tamper reports from the source's thread under a mutex, and take hands the monitor
 * everything queued at once, leaving an empty set behind.
 */
#include "monitors/tamper_inbox.h"

#include <utility>

namespace qv {

void tamperInbox::tamper(tamperKind kind) {
  {
    MutexLock lock(mu_);
    reports_.kinds.push_back(kind);
  }
  // The wake comes after the lock is released, so a monitor woken here can take the reports
  // without waiting on the lock.
  wake_.wake();
}

void tamperInbox::resumed() {
  {
    MutexLock lock(mu_);
    reports_.resumed = true;
  }
  wake_.wake();
}

void tamperInbox::notice(std::string_view line) {
  if (log_) log_(line);
}

tamperReports tamperInbox::take() {
  MutexLock lock(mu_);
  return std::exchange(reports_, tamperReports{});
}

}  // namespace qv
