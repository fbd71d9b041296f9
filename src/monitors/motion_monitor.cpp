#include "monitors/motion_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "accelerometer/accelerometer.h"
#include "accelerometer/iokit_reader.h"
#include "accelerometer/reader_control.h"
#include "app/panel_messages.h"
#include "base/activity_log.h"
#include "base/thread_name.h"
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
  const motionView now = state.motionViewNow();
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

// Watches, while armed, that readings keep coming: a sensor that stops (a reading that no
// longer parses, a driver gone) would otherwise leave the guard armed and blind.
class sensorWatch {
 public:
  sensorWatch(appState& state, motionHooks& hooks) : state_(state), hooks_(hooks) {}

  // After each look: whether it brought readings, and whether the reader runs for an
  // armed guard.
  void look(bool gotReadings, bool watching) {
    const MonoTime now = state_.clock->monotonic();
    if (gotReadings) {
      lastReading_ = now;
      watching_ = true;
      emptyLooks_ = 0;
      if (lost_) {
        lost_ = false;
        hooks_.log("motion sensor readings are back");
        hooks_.refreshPanel("");
      }
      return;
    }
    if (!watching) {
      watching_ = false;
      emptyLooks_ = 0;
      return;
    }
    if (!watching_) {  // the watch starts now
      lastReading_ = now;
      watching_ = true;
    }
    // Two looks, so that one jump of a test's clock or a machine waking from sleep is
    // not taken for a lost sensor.
    if (++emptyLooks_ >= 2 && now - lastReading_ >= sensorSilenceLimit && !lost_) {
      lost_ = true;
      reportSensorFailure(
          state_, hooks_, "sensor error: ",
          Error::New("no reading from the accelerometer for " +
                     std::to_string(
                         std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReading_).count()) +
                     " ms"));
    }
  }

 private:
  appState& state_;
  motionHooks& hooks_;
  // A plain time and a flag rather than an optional: GCC's optimiser warns that an
  // optional's time may be read uninitialised.
  MonoTime lastReading_{};
  bool watching_ = false;  // lastReading_ holds the last reading or the watch's start
  int emptyLooks_ = 0;
  bool lost_ = false;
};

}  // namespace

std::string motionRingName() { return motionRingPrefix + std::to_string(::getpid()); }

std::vector<shm::Sample> motionRingReader::next() {
  shm::newSamples got = shm::ReadNew(ring_, lastCount_, sampleScale);
  lastCount_ = got.count;
  return std::move(got.samples);
}

void runMotionMonitor(appState& state, motionHooks& hooks, const motionMonitorOptions& options) {
  auto created = shm::CreateRingOrFallback(options.ringName.empty() ? motionRingName() : options.ringName);
  if (!created.ok()) {
    reportSensorFailure(state, hooks, "create sensor ring error: ", created.err);
    return;
  }
  shm::RingBuffer& ring = *created.value.ring;
  if (created.value.nameTaken) {
    hooks.log("sensor ring name taken (" + created.value.nameTaken.text() + "); using " + ring.name());
  }

  static const StopSignal never;
  const StopSignal& stop = options.stop ? *options.stop : never;
  sensor::ioKitAPI* io = options.io;
  // Outlives the reader and this loop: detached, they both run for the life of the process.
  // One wake-up for the readings and for changes of the armed state or the session.
  auto control = std::make_shared<sensor::readerControl>(state.guardChanged);
  control->wakeOnlyOnJumpsAbove(quietJump());
  std::thread reader([&state, &hooks, &ring, &stop, io, control] {
    nameThisThread("qv-reader");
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
  auto tamperReportsNow = [&options] { return options.tampers ? options.tampers->take() : tamperReports{}; };
  sensorWatch watch(state, hooks);
  while (!stop.closed()) {
    std::vector<shm::Sample> got = samples.next();
    const bool gotReadings = !got.empty();
    sequence.pass(got, tamperReportsNow());
    watch.look(gotReadings, !paused && state.motionViewNow().armedAndSignedIn());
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
  std::unique_ptr<sleepDelayLock> sleepLock = newPlatformSleepDelayLock();
  clientMotionHooks hooks(state, client, sleepLock.get());
  tamperInbox tampers(state.guardChanged,
                      [&state](std::string_view line) { appendLogLine(line, *state.clock); });
  // Declared after the inbox, so it stops before the inbox goes.
  std::unique_ptr<tamperEventSource> tamperSource = newPlatformTamperEventSource(*state.clock);
  tamperSource->start(tampers);
  runMotionMonitor(state, hooks, {.stop = &state.shutdown.requested(), .tampers = &tampers});
}

}  // namespace qv
