#include "sensing/motion_monitor.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "sensor/accelerometer.h"
#include "sensor/iokit_reader.h"
#include "shm/ring_buffer.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds pollInterval{10};
constexpr double sampleScale = 65536.0;

// Both sensor failures look the same to the user: the arm button then explains it.
void reportSensorFailure(appState& state, motionHooks& hooks, const std::string& logPrefix,
                         const Error& err) {
  {
    std::lock_guard lock(state.mu);
    state.motionReady = false;
    state.motionError = err.text();
  }
  hooks.log(logPrefix + err.text());
  hooks.refreshPanel(motionSensorUnavailableMessage);
}

}  // namespace

std::string motionRingName() { return "vib_detect_shm_" + std::to_string(::getpid()); }

void runMotionMonitor(appState& state, motionHooks& hooks, const motionMonitorOptions& options) {
  auto created = shm::CreateRing(options.ringName.empty() ? motionRingName() : options.ringName);
  if (!created.ok()) {
    reportSensorFailure(state, hooks, "create sensor ring error: ", created.err);
    return;
  }
  shm::RingBuffer& ring = *created.value;

  static const StopSignal never;
  const StopSignal& stop = options.stop ? *options.stop : never;
  sensor::ioKitAPI* io = options.io;
  std::thread reader([&state, &hooks, &ring, &stop, io] {
    Clock& clock = *state.clock;
    Error err = io ? sensor::runWith(ring, *io, clock, stop) : sensor::Run(ring, clock, stop);
    if (err) reportSensorFailure(state, hooks, "sensor run error: ", err);
  });
  if (!options.stop) reader.detach();  // runs for the life of the process, like this loop

  alarmSequence sequence(state, hooks);
  Clock& clock = *state.clock;
  int64_t lastCount = 0;
  while (!stop.closed()) {
    clock.sleepFor(pollInterval);
    shm::newSamples got = shm::ReadNew(ring, lastCount, sampleScale);
    lastCount = got.count;
    sequence.pass(got.samples);
  }

  // Only a stoppable monitor gets here; the reader must be gone before the ring is.
  reader.join();
  shm::Unlink(ring);
  shm::Close(ring);
}

void monitorMotion(appState& state, firebaseClient& client) {
  clientMotionHooks hooks(state, client);
  runMotionMonitor(state, hooks, {});
}

}  // namespace qv
