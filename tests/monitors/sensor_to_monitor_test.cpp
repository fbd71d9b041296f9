// The accelerometer reader and the motion monitor together, in virtual time: a fake IIO
// accelerometer read by the real reader into the real ring, polled by the real monitor.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "accelerometer/lockstep_clock.h"
#include "base/mutex.h"
#include "monitors/fake_accelerometer_rig.h"
#include "monitors/motion_monitor.h"
#include "support/test_ring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::fakeAccelerometer;
using testing::lockstepClock;
using testing::recordingHooks;
using testing::ringWriteCount;
using testing::signInForMotion;

// A 100 Hz accelerometer at rest (1 g on z), an armed and signed-in state that raises
// the alert at once, and the monitor with its reader on a clock the test moves in 10 ms
// steps: each step is one reading and one poll pass.
struct sensingRig {
  fakeAccelerometer device;
  lockstepClock clock;
  appState state{clock};
  recordingHooks hooks;
  StopSignal stop;
  std::string ringName = testing::uniqueRingName("qv_sensing_test");
  std::thread monitor;

  sensingRig() { signInForMotion(state, true); }
  ~sensingRig() {
    stop.close();
    clock.release();
    if (monitor.joinable()) monitor.join();
  }
  void setZ(int raw) const { device.setZ(raw); }
  // Starts the monitor and waits until it and the reader sleep.
  bool start() {
    monitor = std::thread([this] { runMotionMonitor(state, hooks, {.ringName = ringName, .stop = &stop}); });
    return clock.step(0ms, 2);
  }
  bool run(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 10ms) {
      if (!clock.step(10ms, 2)) return false;
    }
    return true;
  }
  void setArmed(bool armed) {
    if (armed) {
      state.markArmed(state.session().generation, std::nullopt);
    } else {
      state.markDisarmed();
    }
  }
  bool motionReady() { return state.guard().motionReady; }
};

TEST(SensorToMonitor, DeviceAt100HzFillsTheRingWithAHundredSamplesASecond) {
  sensingRig rig;
  ASSERT_TRUE(rig.start());
  int64_t before = ringWriteCount(rig.ringName);
  ASSERT_TRUE(rig.run(1s));
  EXPECT_EQ(ringWriteCount(rig.ringName) - before, 100);
  ASSERT_TRUE(rig.run(2s));
  EXPECT_EQ(ringWriteCount(rig.ringName) - before, 300);
  EXPECT_TRUE(rig.motionReady());
  EXPECT_TRUE(rig.hooks.pendingWrites().empty()) << "at rest nothing is raised";
  EXPECT_TRUE(rig.hooks.panelMessages().empty());
}

// Five readings at 100 Hz: a reader that kept only one reading in eight would miss the
// jolt at some of these starting points.
TEST(SensorToMonitor, A50msJoltReachesTheMonitorWhateverItsStart) {
  sensingRig rig;
  ASSERT_TRUE(rig.start());
  for (int k = 0; k < 8; ++k) {
    rig.setArmed(true);
    ASSERT_TRUE(rig.run(200ms + k * 10ms));  // the first sample after arming is the baseline
    ASSERT_TRUE(rig.motionReady());
    rig.setZ(2048);  // 2 g for 50 ms
    ASSERT_TRUE(rig.run(50ms));
    rig.setZ(1024);
    ASSERT_TRUE(rig.run(100ms));
    EXPECT_EQ(rig.hooks.pendingWrites().size(), static_cast<size_t>(k + 1)) << "jolt " << k << " missed";
    rig.setArmed(false);  // the next arming starts afresh, without the hold-off
    ASSERT_TRUE(rig.run(20ms));
  }
  EXPECT_EQ(rig.hooks.pendingWrites(), std::vector<bool>(8, true));
  EXPECT_EQ(rig.hooks.sounds(), std::vector<std::string>(8, "silent"));
}

}  // namespace
}  // namespace qv
