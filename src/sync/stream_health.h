// Whether the realtime stream can be trusted to carry the record's changes right now:
// it is connected and has delivered an event or a keep-alive within twice the keep-alive
// period the server has shown. The listener reports what it sees; the fallback poll
// reads only while the stream cannot be trusted. Thread-safe.
#pragma once

#include <chrono>
#include <optional>

#include "base/clock.h"
#include "base/mutex.h"

namespace qv {

// The period assumed until the server has shown its own (the Realtime Database sends a
// keep-alive about every 30 s).
inline constexpr std::chrono::seconds assumedKeepAlivePeriod{30};

class streamHealth {
 public:
  // An event arrived on an open stream at `at`; `keepAlive` for the server's keep-alive.
  void event(bool keepAlive, MonoTime at) EXCLUDES(mu_);
  // The stream ended (or was never opened): nothing can be trusted until the next event.
  void ended() EXCLUDES(mu_);
  bool trusted(MonoTime now) const EXCLUDES(mu_);
  // The keep-alive period the server has shown, or the assumed one.
  std::chrono::nanoseconds keepAlivePeriod() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  bool connected_ GUARDED_BY(mu_) = false;
  MonoTime lastHeard_ GUARDED_BY(mu_){};
  // Since the first event of this connection, or the last keep-alive of it.
  std::optional<MonoTime> lastKeepAliveOrOpen_ GUARDED_BY(mu_);
  std::optional<std::chrono::nanoseconds> shownPeriod_ GUARDED_BY(mu_);
};

// The one the process's listener and fallback poll share. Lives as long as the process.
streamHealth& rtdbStreamHealth();

}  // namespace qv
