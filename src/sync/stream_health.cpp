#include "sync/stream_health.h"

namespace qv {

void streamHealth::event(bool keepAlive, MonoTime at) {
  MutexLock lock(mu_);
  if (!connected_) {
    // The first event of a connection (the whole record) opens the keep-alive count.
    connected_ = true;
    lastKeepAliveOrOpen_ = at;
  } else if (keepAlive && lastKeepAliveOrOpen_) {
    // The latest gap is the period: one long gap (a stall that ended) is replaced by
    // the next keep-alive's.
    const std::chrono::nanoseconds gap = at - *lastKeepAliveOrOpen_;
    if (gap > std::chrono::nanoseconds::zero()) shownPeriod_ = gap;
  }
  if (keepAlive) lastKeepAliveOrOpen_ = at;
  lastHeard_ = at;
}

void streamHealth::ended() {
  MutexLock lock(mu_);
  connected_ = false;
  lastKeepAliveOrOpen_.reset();
}

std::chrono::nanoseconds streamHealth::keepAlivePeriod() const {
  MutexLock lock(mu_);
  return shownPeriod_.value_or(assumedKeepAlivePeriod);
}

bool streamHealth::trusted(MonoTime now) const {
  MutexLock lock(mu_);
  if (!connected_) return false;
  const std::chrono::nanoseconds period = shownPeriod_.value_or(assumedKeepAlivePeriod);
  return now - lastHeard_ <= 2 * period;
}

streamHealth& rtdbStreamHealth() {
  // Never destroyed: detached workers use it while the process exits.
  static auto* health = new streamHealth();
  return *health;
}

}  // namespace qv
