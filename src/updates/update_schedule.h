// When scheduled update checks run: once a while after start, then at a fixed interval.
#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/stop_signal.h"

namespace qv {

struct updateSchedule {
  std::chrono::seconds firstDelay;
  std::chrono::seconds interval;
};

// Runs `check` on the calling worker after schedule.firstDelay, then every
// schedule.interval after the previous check ended, all in `clock`'s time. Returns when
// `stop` is found closed on waking; the application never closes it.
void runUpdateSchedule(Clock& clock, const StopSignal& stop, updateSchedule schedule,
                       const std::function<void()>& check) EXCLUDES(stateLockHeld);

}  // namespace qv
