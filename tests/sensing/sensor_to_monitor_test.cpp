// The accelerometer reader and the motion monitor together, in virtual time: a fake IIO
// accelerometer read by the real reader into the real ring, polled by the real monitor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "sensing/motion_monitor.h"
#include "sensor/lockstep_clock.h"
#include "support/standins.h"
#include "support/test_ring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::lockstepClock;
using testing::scopedEnv;
using testing::tempDir;
using testing::writeFile;

// Records what the monitor raises; the backend never holds a pending alert.
class recordingHooks final : public motionHooks {
 public:
  Result<alertState> getAlertState(const std::string&, const std::string&) override { return alertState{}; }
  Error setAlertPending(const std::string&, const std::string&, bool pending) override {
    std::lock_guard lock(mu_);
    pendingWrites_.push_back(pending);
    return {};
  }
  bool startLoopingAlertSound(const std::string& sound) override {
    std::lock_guard lock(mu_);
    sounds_.push_back(sound);
    return true;
  }
  void log(std::string_view) override {}
  void refreshPanel(std::string_view message) override {
    std::lock_guard lock(mu_);
    panelMessages_.emplace_back(message);
  }

  std::vector<bool> pendingWrites() {
    std::lock_guard lock(mu_);
    return pendingWrites_;
  }
  std::vector<std::string> sounds() {
    std::lock_guard lock(mu_);
    return sounds_;
  }
  std::vector<std::string> panelMessages() {
    std::lock_guard lock(mu_);
    return panelMessages_;
  }

 private:
  std::mutex mu_;
  std::vector<bool> pendingWrites_;
  std::vector<std::string> sounds_;
  std::vector<std::string> panelMessages_;
};

// The ring's writeCount, read through a mapping of its own as another process would.
int64_t ringWriteCount(const std::string& name) {
  int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  void* m = ::mmap(nullptr, shm::ringSize, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return -1;
  int64_t count = 0;
  std::memcpy(&count, static_cast<const unsigned char*>(m) + 4, sizeof count);
  ::munmap(m, shm::ringSize);
  return count;
}

// A 100 Hz accelerometer at rest (1 g on z), an armed and signed-in state that raises
// the alert at once, and the monitor with its reader on a clock the test moves in 10 ms
// steps: each step is one reading and one poll pass.
struct sensingRig {
  tempDir iio;
  scopedEnv iioRoot{"QUIVVEL_IIO_ROOT", iio.path().c_str()};
  std::string accel = iio.file("iio:device0");
  lockstepClock clock;
  appState state{clock};
  recordingHooks hooks;
  StopSignal stop;
  std::string ringName = testing::uniqueRingName("qv_sensing_test");
  std::thread monitor;

  sensingRig() {
    ::mkdir(accel.c_str(), 0755);
    writeFile(accel + "/in_accel_scale", "0.009576806640625\n");  // 1024 raw = 1 g
    writeFile(accel + "/sampling_frequency", "100\n");
    setZ(1024);
    MutexLock lock(state.mu);
    state.idToken = "tok";
    state.uid = "uid-1";
    state.armed = true;
    state.sensitivity = "medium";
    state.notificationDelaySeconds = 0;
    state.notificationSound = "silent";
  }
  ~sensingRig() {
    stop.close();
    clock.release();
    if (monitor.joinable()) monitor.join();
  }
  void setZ(int raw) const {
    writeFile(accel + "/in_accel_x_raw", "0\n");
    writeFile(accel + "/in_accel_y_raw", "0\n");
    writeFile(accel + "/in_accel_z_raw", std::to_string(raw) + "\n");
  }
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
    MutexLock lock(state.mu);
    state.armed = armed;
  }
  bool motionReady() {
    MutexLock lock(state.mu);
    return state.motionReady;
  }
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
