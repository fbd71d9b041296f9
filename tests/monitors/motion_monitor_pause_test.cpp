// The monitor and its reader when nothing can come of a reading: the reader pauses with
// its device open, the monitor looks at the state once a second, and arming brings the
// readings back; while armed the monitor runs on each reading. Virtual time, moved by
// the test; the fake accelerometer is read for real.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "monitors/fake_accelerometer_rig.h"
#include "monitors/motion_monitor.h"
#include "support/eventually.h"
#include "support/test_ring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::fakeAccelerometer;
using testing::recordingHooks;
using testing::ringWriteCount;
using testing::signInForMotion;

struct pausingRig {
  fakeAccelerometer device;
  FakeClock clock;
  appState state{clock};
  recordingHooks hooks;
  StopSignal stop;
  std::string ringName = testing::uniqueRingName("qv_pause_test");
  std::thread monitor;

  explicit pausingRig(bool armed) { signInForMotion(state, armed); }
  ~pausingRig() {
    if (!monitor.joinable()) return;
    stop.close();
    clock.setAutoAdvance(true);
    monitor.join();
  }
  void setZ(int raw) const { device.setZ(raw); }
  void start() {
    monitor = std::thread([this] { runMotionMonitor(state, hooks, {.ringName = ringName, .stop = &stop}); });
  }
  // Both workers asleep on the clock.
  bool settled() { return clock.waitForSleepers(2); }
  bool run(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 10ms) {
      if (!settled()) return false;
      clock.advance(10ms);
      std::this_thread::sleep_for(1ms);
    }
    return settled();
  }
  int64_t readings() const { return ringWriteCount(ringName); }
  bool motionReady() { return state.guard().motionReady; }
  void setArmed(bool armed) {
    if (armed) {
      state.markArmed(state.session().generation, std::nullopt);
    } else {
      state.markDisarmed();
    }
  }
};

TEST(MotionMonitorPause, DisarmedReaderPausesAndArmingBringsFreshReadingsBack) {
  pausingRig rig(false);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); })) << "the sensor proves ready before it pauses";
  ASSERT_TRUE(rig.run(20ms));
  int64_t paused = rig.readings();
  ASSERT_TRUE(rig.run(3s));
  EXPECT_EQ(rig.readings(), paused) << "no reading while disarmed";
  EXPECT_TRUE(rig.motionReady()) << "still ready";

  // Moved while disarmed: a baseline from before the pause would see a jolt.
  rig.setZ(2048);
  rig.setArmed(true);
  ASSERT_TRUE(rig.run(1s));
  int64_t resumed = rig.readings();
  EXPECT_GE(resumed - paused, 1) << "reading again within a look";
  ASSERT_TRUE(rig.run(1s));
  // A step the reader is late for costs it a reading: the test moves time without
  // waiting for each one, so only "reading" is asserted, not the exact rate.
  EXPECT_GE(rig.readings() - resumed, 50) << "reading once armed";
  EXPECT_TRUE(rig.hooks.pendingWrites().empty()) << "the baseline is a fresh reading";

  rig.setArmed(false);
  ASSERT_TRUE(rig.run(1s));
  int64_t pausedAgain = rig.readings();
  ASSERT_TRUE(rig.run(2s));
  EXPECT_EQ(rig.readings(), pausedAgain);
}

TEST(MotionMonitorPause, PendingAlertKeepsTheReaderRunning) {
  pausingRig rig(false);
  testing::setAlertPending(rig.state, true);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); }));
  int64_t before = rig.readings();
  ASSERT_TRUE(rig.run(1s));
  EXPECT_GE(rig.readings() - before, 50);
}

TEST(MotionMonitorPause, ArmedMonitorSeesAJoltRightAfterItsReading) {
  pausingRig rig(true);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); }));
  ASSERT_TRUE(rig.run(200ms));
  rig.setZ(2048);
  rig.clock.advance(10ms);  // the next reading, and no more time
  EXPECT_TRUE(eventually([&] { return rig.hooks.pendingWrites() == std::vector<bool>{true}; }));
}

TEST(MotionMonitorPause, ArmingWakesThePausedMonitorWithNoTimeToPass) {
  pausingRig rig(false);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); }));
  ASSERT_TRUE(rig.run(20ms));
  const int64_t paused = rig.readings();
  rig.setArmed(true);  // wakes the monitor, as every arm does
  EXPECT_TRUE(eventually([&] { return rig.readings() > paused; })) << "the clock stays where it is";
}

TEST(MotionMonitorPause, QuittingWhilePausedNeedsNoTimeToPass) {
  pausingRig rig(false);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); }));
  ASSERT_TRUE(rig.run(20ms));
  rig.stop.close();  // the clock stays where it is
  rig.monitor.join();
}

}  // namespace
}  // namespace qv
