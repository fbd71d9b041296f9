#include "monitors/motion_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "accelerometer/accelerometer.h"
#include "accelerometer/iokit_reader.h"
#include "accelerometer/reader_control.h"
#include "app/panel_messages.h"
#include "base/activity_log.h"
#include "shm/ring_buffer.h"
#include "shm/stale_rings.h"

namespace qv {

namespace {

// How often a monitor that waits looks on its own: while the reader is paused, in case a
// change of the state came without its wake-up, and while it runs, for the quiet
// readings that woke nobody and in case the reader has stalled.
constexpr std::chrono::seconds lookInterval{1};
constexpr double sampleScale = 65536.0;

// A change of magnitude between two readings at or below every sensitivity's threshold
// cannot be motion, so such a reading need not wake the monitor: it is read from the ring
// at the next look, with the same outcome. The margin covers rounding.
double quietJump() {
  return 0.75 * std::min({motionThreshold("low"), motionThreshold("medium"), motionThreshold("high")});
}

// The reader runs until the sensor has proved ready, and then while anything can come
// of a reading: armed and signed in, or an alert pending.
bool samplesWanted(appState& state) {
  const stateSnapshot now = state.snapshot();
  return !now.guard.motionReady || now.armedAndSignedIn() || now.guard.alertPending;
}

std::chrono::nanoseconds nextLook(const alarmSequence& sequence, Clock& clock) {
  std::chrono::nanoseconds wait = lookInterval;
  if (auto deadline = sequence.delayDeadline()) {
    wait = std::min<std::chrono::nanoseconds>(wait, *deadline - clock.monotonic());
  }
  return std::max(wait, std::chrono::nanoseconds::zero());
}

// Both sensor failures look the same to the user: the arm button then explains it.
void reportSensorFailure(appState& state, motionHooks& hooks, const std::string& logPrefix,
                         const Error& err) {
  state.markMotionFailed(err.text());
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
  // Outlives the reader and this loop: detached, they both run for the life of the process.
  // One wake-up for the readings and for changes of the armed state or the session.
  auto control = std::make_shared<sensor::readerControl>(state.guardChanged);
  control->wakeOnlyOnJumpsAbove(quietJump());
  std::thread reader([&state, &hooks, &ring, &stop, io, control] {
    Clock& clock = *state.clock;
    Error err = io ? sensor::runWith(ring, *io, clock, stop, 1.0, control.get())
                   : sensor::Run(ring, clock, stop, *control);
    if (err) reportSensorFailure(state, hooks, "sensor run error: ", err);
  });
  if (!options.stop) reader.detach();  // runs for the life of the process, like this loop
  // Quitting must not wait for the next look: this lets the loop and a paused reader go
  // at once.
  std::thread stopWatcher;
  if (options.stop) {
    stopWatcher = std::thread([&stop, control] {
      stop.wait();
      control->release();
      control->appended().wake();
    });
  }

  alarmSequence sequence(state, hooks);
  motionRingReader samples(ring);
  Clock& clock = *state.clock;
  bool paused = false;
  while (!stop.closed()) {
    sequence.pass(samples.next());
    bool wanted = samplesWanted(state);
    if (wanted && paused) {
      control->resume();
      paused = false;
    } else if (!wanted && !paused) {
      control->pause();
      paused = true;
      // Readings taken before the pause must not become the baseline of the next arming.
      // A wake-up left over costs one more pass; taking it could swallow an arming.
      sequence.pass(samples.next());
    }
    // A clock that cannot be interrupted returns within a sample period, so the loop
    // then polls as it always did.
    clock.waitFor(control->appended(), nextLook(sequence, clock));
  }

  // Only a stoppable monitor gets here. The name goes at once, so nothing is left
  // behind however long the reader takes; the mapping must outlive the reader.
  shm::Unlink(ring);
  stopWatcher.join();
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
