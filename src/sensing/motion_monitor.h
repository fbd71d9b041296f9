// The motion monitor: the worker that creates the sample ring, starts the accelerometer
// reader on a thread of its own and then polls the ring every 10 ms for the life of the
// process, raising the alarm through alarmSequence.
#pragma once

#include <string>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/stop_signal.h"
#include "sensing/alarm_sequence.h"
#include "sensor/iokit.h"

namespace qv {

inline constexpr const char* motionSensorUnavailableMessage = "Motion sensor unavailable";

// The worker body started by runApp. Returns only if the ring cannot be created.
void monitorMotion(appState& state, firebaseClient& client);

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

void runMotionMonitor(appState& state, motionHooks& hooks, const motionMonitorOptions& options);

// "vib_detect_shm_<process id>".
std::string motionRingName();

}  // namespace qv
