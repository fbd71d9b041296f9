// A periodic tick on a Clock's monotonic time, for the workers that look at something
// every so often. Like a ticker nobody read in time: when the owner was busy past one or
// more ticks, one overdue tick comes at once and the older ones are dropped, never made
// up in a burst. Owned and used by one worker.
#pragma once

#include <chrono>
#include <optional>

#include "base/clock.h"
#include "base/stop_signal.h"

namespace qv {

class Ticker {
 public:
  // The first tick falls one period after construction. `stop` may be null: the ticker
  // then never stops; otherwise it must outlive the ticker.
  Ticker(Clock& clock, std::chrono::nanoseconds period, const StopSignal* stop);

  // Sleeps on the clock until the next tick is due and returns the time it was due, or
  // none when `stop` is closed at that moment (a closed signal does not cut the sleep
  // short: the stop is seen at the tick).
  std::optional<MonoTime> next() EXCLUDES(stateLockHeld);

 private:
  Clock& clock_;
  const std::chrono::nanoseconds period_;
  const StopSignal* stop_;
  MonoTime due_;
};

}  // namespace qv
