// The motion monitor: the worker that creates the sample ring, starts the accelerometer
// reader on a thread of its own and then, for the life of the process, reads the ring
// whenever the reader appends a reading that may be motion, at least once a second
// otherwise, and at once when the armed state or the session changes (state.guardChanged),
// raising the alarm through alarmSequence. While nothing can come of a reading (not
// armed, no alert pending) the reader is paused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "accelerometer/iokit.h"
#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/stop_signal.h"
#include "monitors/alarm_sequence.h"
#include "shm/ring_buffer.h"

namespace qv {

// The worker body started by runApp. First removes the rings that dead processes of
// this user left behind. Returns when the ring cannot be created, or once quitting has
// begun (state.shutdown), after unlinking its ring; quitting waits for that.
void monitorMotion(appState& state, firebaseClient& client) EXCLUDES(state.mu);

// What monitorMotion fixes, open for tests and tools.
struct motionMonitorOptions {
  // Empty: "vib_detect_shm_<process id>".
  std::string ringName;
  // Null: this OS's binding.
  sensor::ioKitAPI* io = nullptr;
  // Null: run for ever. Once closed, the reader stops after its current slice and the
  // monitor after its current pass; the monitor then waits for the reader, unlinks the
  // ring and closes it before returning.
  const StopSignal* stop = nullptr;
};

void runMotionMonitor(appState& state, motionHooks& hooks, const motionMonitorOptions& options)
    EXCLUDES(state.mu);

// The monitor's read position in the ring: each call returns only the samples appended
// since the previous one (in g), so old motion is never read twice. One worker.
class motionRingReader {
 public:
  explicit motionRingReader(const shm::RingBuffer& ring) : ring_(ring) {}
  std::vector<shm::Sample> next();

 private:
  const shm::RingBuffer& ring_;
  int64_t lastCount_ = 0;
};

// "vib_detect_shm_<process id>".
inline constexpr const char* motionRingPrefix = "vib_detect_shm_";
std::string motionRingName();

}  // namespace qv
