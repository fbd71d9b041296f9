/*
 * Runs the update check in a loop: sleep for the first delay, then check and sleep for the
 * interval until stop is found closed.
 */
#include "updates/update_schedule.h"

namespace qv {

void runUpdateSchedule(Clock& clock, const StopSignal& stop, updateSchedule schedule,
                       const std::function<void()>& check) {
  clock.sleepFor(schedule.firstDelay);
  while (!stop.closed()) {
    check();
    clock.sleepFor(schedule.interval);
  }
}

}  // namespace qv
