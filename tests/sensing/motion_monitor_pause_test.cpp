// The monitor and its reader when nothing can come of a reading: the reader pauses with
// its device open, the monitor looks at the state once a second, and arming brings the
// readings back; while armed the monitor runs on each reading. Virtual time, moved by
// the test; the fake accelerometer is read for real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sensing/motion_monitor.h"
#include "support/eventually.h"
#include "support/standins.h"
#include "support/test_ring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::scopedEnv;
using testing::tempDir;
using testing::writeFile;

class pendingHooks final : public motionHooks {
 public:
  Result<alertState> getAlertState(const std::string&, const std::string&) override { return alertState{}; }
  Error setAlertPending(const std::string&, const std::string&, bool pending) override {
    std::lock_guard lock(mu_);
    writes_.push_back(pending);
    return {};
  }
  bool startLoopingAlertSound(const std::string&) override { return true; }
  void log(std::string_view) override {}
  void refreshPanel(std::string_view) override {}
  std::vector<bool> writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  std::mutex mu_;
  std::vector<bool> writes_;
};

struct pausingRig {
  tempDir iio;
  scopedEnv iioRoot{"QUIVVEL_IIO_ROOT", iio.path().c_str()};
  std::string accel = iio.file("iio:device0");
  FakeClock clock;
  appState state{clock};
  pendingHooks hooks;
  StopSignal stop;
  std::string ringName = testing::uniqueRingName("qv_pause_test");
  std::thread monitor;

  explicit pausingRig(bool armed) {
    ::mkdir(accel.c_str(), 0755);
    writeFile(accel + "/in_accel_scale", "0.009576806640625\n");  // 1024 raw = 1 g
    writeFile(accel + "/sampling_frequency", "100\n");
    setZ(1024);
    MutexLock lock(state.mu);
    state.idToken = "tok";
    state.uid = "uid-1";
    state.armed = armed;
    state.sensitivity = "medium";
    state.notificationDelaySeconds = 0;
    state.notificationSound = "silent";
  }
  ~pausingRig() {
    if (!monitor.joinable()) return;
    stop.close();
    clock.setAutoAdvance(true);
    monitor.join();
  }
  void setZ(int raw) const {
    writeFile(accel + "/in_accel_x_raw", "0\n");
    writeFile(accel + "/in_accel_y_raw", "0\n");
    writeFile(accel + "/in_accel_z_raw", std::to_string(raw) + "\n");
  }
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
  // The ring's writeCount, read through a mapping of its own.
  int64_t readings() const {
    int fd = ::shm_open(("/" + ringName).c_str(), O_RDONLY, 0);
    if (fd < 0) return -1;
    void* m = ::mmap(nullptr, shm::ringSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return -1;
    int64_t count = 0;
    std::memcpy(&count, static_cast<const unsigned char*>(m) + 4, sizeof count);
    ::munmap(m, shm::ringSize);
    return count;
  }
  bool motionReady() {
    MutexLock lock(state.mu);
    return state.motionReady;
  }
  void setArmed(bool armed) {
    MutexLock lock(state.mu);
    state.armed = armed;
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
  EXPECT_TRUE(rig.hooks.writes().empty()) << "the baseline is a fresh reading";

  rig.setArmed(false);
  ASSERT_TRUE(rig.run(1s));
  int64_t pausedAgain = rig.readings();
  ASSERT_TRUE(rig.run(2s));
  EXPECT_EQ(rig.readings(), pausedAgain);
}

TEST(MotionMonitorPause, PendingAlertKeepsTheReaderRunning) {
  pausingRig rig(false);
  {
    MutexLock lock(rig.state.mu);
    rig.state.alertPending = true;
  }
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
  EXPECT_TRUE(eventually([&] { return rig.hooks.writes() == std::vector<bool>{true}; }));
}

TEST(MotionMonitorPause, ArmingWakesThePausedMonitorWithNoTimeToPass) {
  pausingRig rig(false);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.motionReady(); }));
  ASSERT_TRUE(rig.run(20ms));
  const int64_t paused = rig.readings();
  rig.setArmed(true);
  rig.state.guardChanged.wake();  // as every writer of the armed state does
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
