#include "sensing/motion_monitor.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/activity_log.h"
#include "sensor/accelerometer.h"
#include "sensor/iokit_reader.h"
#include "shm/ring_buffer.h"
#include "shm/stale_rings.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds pollInterval{10};
constexpr double sampleScale = 65536.0;

// Both sensor failures look the same to the user: the arm button then explains it.
void reportSensorFailure(appState& state, motionHooks& hooks, const std::string& logPrefix,
                         const Error& err) {
  {
    MutexLock lock(state.mu);
    state.motionReady = false;
    state.motionError = err.text();
  }
  hooks.log(logPrefix + err.text());
  hooks.refreshPanel(motionSensorUnavailableMessage);
}

}  // namespace

std::string motionRingName() { return motionRingPrefix + std::to_string(::getpid()); }

std::vector<shm::Sample> motionRingReader::next() {
  shm::newSamples got = shm::ReadNew(ring_, lastCount_, sampleScale);
  lastCount_ = got.count;
  return std::move(got.samples);
}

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
  motionRingReader samples(ring);
  Clock& clock = *state.clock;
  while (!stop.closed()) {
    clock.sleepFor(pollInterval);
    sequence.pass(samples.next());
  }

  // Only a stoppable monitor gets here. The name goes at once, so nothing is left
  // behind however long the reader takes; the mapping must outlive the reader.
  shm::Unlink(ring);
  reader.join();
  shm::Close(ring);
}

void monitorMotion(appState& state, firebaseClient& client) {
  const shutdownEnrollment cleanUpBeforeQuitting(state.shutdown);
  for (const std::string& name : shm::RemoveStaleRings(motionRingPrefix)) {
    appendLogLine("removed stale sensor ring " + name, *state.clock);
  }
  clientMotionHooks hooks(state, client);
  runMotionMonitor(state, hooks, {.stop = &state.shutdown.requested()});
}

}  // namespace qv
