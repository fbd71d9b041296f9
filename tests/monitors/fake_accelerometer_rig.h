// Pieces the reader-and-monitor tests share: a fake 100 Hz IIO accelerometer at rest,
// hooks that record what the monitor raises, a signed-in state and the ring's count as
// another process reads it.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/state.h"
#include "monitors/motion_monitor.h"
#include "shm/ring_buffer.h"
#include "support/standins.h"
#include "support/state_setup.h"

namespace qv::testing {

// An accelerometer folder at rest (1 g on z), named by QUIVVEL_IIO_ROOT while it lives;
// without `present` the IIO folder holds no device.
struct fakeAccelerometer {
  tempDir iio;
  scopedEnv iioRoot{"QUIVVEL_IIO_ROOT", iio.path().c_str()};
  std::string dir = iio.file("iio:device0");

  explicit fakeAccelerometer(int rateHz = 100, bool present = true) {
    if (!present) return;
    ::mkdir(dir.c_str(), 0755);
    writeFile(dir + "/in_accel_scale", "0.009576806640625\n");  // 1024 raw = 1 g
    writeFile(dir + "/sampling_frequency", std::to_string(rateHz) + "\n");
    setZ(1024);
  }
  void setZ(int raw) const {
    writeFile(dir + "/in_accel_x_raw", "0\n");
    writeFile(dir + "/in_accel_y_raw", "0\n");
    writeFile(dir + "/in_accel_z_raw", std::to_string(raw) + "\n");
  }
};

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

// Signed in, with settings that raise the alert at once and play nothing.
inline void signInForMotion(appState& state, bool armed) {
  testing::signInAs(state, "tok", "uid-1");
  testing::setArmed(state, armed);
  state.setSetting({.sensitivity = "medium", .notificationDelaySeconds = 0, .notificationSound = "silent"});
}

// The ring's writeCount, read through a mapping of its own as another process would.
inline int64_t ringWriteCount(const std::string& name) {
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

}  // namespace qv::testing
