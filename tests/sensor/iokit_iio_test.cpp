/*
 * Tests the layer that presents an IIO sysfs folder as IOKit services: drivers and HID devices are
 * found by matching name, woken with wakeSPUDrivers, registered with registerHIDDevices, and each
 * run-loop slice then turns accelerometer readings into samples in the ring named by
 * setCallbackTarget. fakeIIO builds the folder and testRing owns the ring that the callback writes
 * into. A FakeClock decides how long each slice lasts. The tests always go wake, register, run; a
 * binding that is registered but not woken reports nothing.
 */
#include "sensor/iokit_iio.h"

#include <gtest/gtest.h>
#include <quivvel/build_settings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "sensor/accelerometer.h"
#include "support/standins.h"
#include "support/test_ring.h"

namespace qv::sensor {
namespace {

using namespace std::chrono_literals;
using qv::testing::tempDir;
using qv::testing::writeFile;

// A fake /sys/bus/iio/devices: iio:device0 accelerometer, iio:device1 gyroscope,
// iio:device2 light sensor.
struct fakeIIO {
  tempDir root;
  std::string accel = root.file("iio:device0");
  fakeIIO() {
    for (const char* d : {"iio:device0", "iio:device1", "iio:device2"}) ::mkdir(root.file(d).c_str(), 0755);
    writeFile(accel + "/name", "accel_3d\n");
    // Scale chosen so that 1024 raw units are 1 g.
    writeFile(accel + "/in_accel_scale", "0.009576806640625\n");
    // At 1024 raw units per g these starting values read as 0, -0.5 and 1.0 g, which the sample
    // test checks.
    setRaw(0, -512, 1024);
    writeFile(root.file("iio:device1/in_anglvel_x_raw"), "0\n");
    writeFile(root.file("iio:device2/in_illuminance_raw"), "300\n");
  }
  void setRaw(long x, long y, long z) const {  // NOLINT(google-runtime-int)
    writeFile(accel + "/in_accel_x_raw", std::to_string(x) + "\n");
    writeFile(accel + "/in_accel_y_raw", std::to_string(y) + "\n");
    writeFile(accel + "/in_accel_z_raw", std::to_string(z) + "\n");
  }
};

struct testRing {
  std::unique_ptr<shm::RingBuffer> ring;
  // The ring is created before it becomes the callback target. The destructor clears the target
  // before unlinking, so no callback is left pointing at a ring that is going away.
  testRing() : ring(qv::testing::createTestRing("qv_iio_test")) { setCallbackTarget(ring.get()); }
  ~testRing() {
    setCallbackTarget(nullptr);
    shm::Unlink(*ring);
  }
  // Reading from count 0 returns every record the ring still holds; the ring test shows that 65536
  // stored units read back as 1.0.
  shm::newSamples all() const { return shm::ReadNew(*ring, 0, 65536.0); }
};

// Collects PrimaryUsagePage and PrimaryUsage for each AppleSPUHIDDevice in iteration order,
// releasing each service and then the iterator. propInt's first member is the value.
std::vector<std::pair<int64_t, int64_t>> deviceUsages(ioKitAPI& io) {
  std::vector<std::pair<int64_t, int64_t>> out;
  ioObject it = 0;
  EXPECT_EQ(io.getMatchingServices("AppleSPUHIDDevice", &it), 0);
  while (ioObject s = io.iteratorNext(it)) {
    out.emplace_back(propInt(io, s, "PrimaryUsagePage").first, propInt(io, s, "PrimaryUsage").first);
    io.objectRelease(s);
  }
  io.objectRelease(it);
  return out;
}

TEST(IioBinding, ServesTheFolderAsDriversAndHIDDevices) {
  fakeIIO dev;
  FakeClock clock;
  iioIOKit io(dev.root.path(), clock);
  // One entry per device folder in folder order; the light sensor folder answers {0, 0}.
  EXPECT_EQ(deviceUsages(io), (std::vector<std::pair<int64_t, int64_t>>{{0xFF00, 3}, {0xFF00, 9}, {0, 0}}));

  // Waking the drivers is what the driver properties then report.
  ASSERT_TRUE(wakeSPUDrivers(io).ok());
  ioObject it = 0;
  ASSERT_EQ(io.getMatchingServices("AppleSPUHIDDriver", &it), 0);
  int drivers = 0;
  while (ioObject s = io.iteratorNext(it)) {
    ++drivers;
    // Checks the state and the interval that waking set, and that each property is reported as
    // present.
    EXPECT_EQ(propInt(io, s, "SensorPropertyReportingState"), std::make_pair(int64_t{1}, true));
    EXPECT_EQ(propInt(io, s, "ReportInterval"), std::make_pair(int64_t{1000}, true));
    io.objectRelease(s);
  }
  io.objectRelease(it);
  EXPECT_EQ(drivers, 2) << "the light sensor has no motion driver";
}

TEST(IioBinding, TurnsReadingsIntoSamplesAtTheDeviceRate) {
  fakeIIO dev;
  writeFile(dev.accel + "/sampling_frequency", "50\n");
  FakeClock clock;
  // With auto-advance the run loop's own sleeps move the clock, so each one-second slice can end.
  clock.setAutoAdvance(true);
  iioIOKit io(dev.root.path(), clock);
  testRing t;
  ASSERT_TRUE(wakeSPUDrivers(io).ok());
  ASSERT_TRUE(registerHIDDevices(io).ok());

  MonoTime start = clock.monotonic();
  // Eight slices that all time out give eight seconds of 50 Hz reports.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(io.runLoopRunInDefaultMode(1.0, false), cfRunLoopRunTimedOut);
  EXPECT_EQ(clock.monotonic() - start, std::chrono::seconds(8)) << "each slice lasts its length";

  // 50 reports a second, the first one period after the start: 399 reports, 49 kept.
  shm::newSamples got = t.all();
  ASSERT_EQ(got.samples.size(), 49u);
  EXPECT_EQ(callbackReportCounter(), 7);
  // The first kept sample is the raw 0, -512, 1024 divided by 1024.
  EXPECT_EQ(got.samples[0].X, 0.0);
  EXPECT_EQ(got.samples[0].Y, -0.5);
  EXPECT_EQ(got.samples[0].Z, 1.0);

  // Per-axis scale and offset win over the shared scale; a garbled value sends nothing.
  writeFile(dev.accel + "/in_accel_x_scale", "0.01915361328125\n");
  writeFile(dev.accel + "/in_accel_x_offset", "-24\n");
  // A fresh binding and a fresh ring, so the counts for the per-axis case start from zero in t2.
  iioIOKit reopened(dev.root.path(), clock);
  ASSERT_TRUE(wakeSPUDrivers(reopened).ok());
  testRing t2;
  ASSERT_TRUE(registerHIDDevices(reopened).ok());
  dev.setRaw(536, 0, 2048);
  reopened.runLoopRunInDefaultMode(1.0, false);
  got = t2.all();
  ASSERT_EQ(got.samples.size(), 6u);  // 49 reports
  EXPECT_EQ(got.samples[0].X, 1.0);   // (536 - 24) * 2 / 1024
  EXPECT_EQ(got.samples[0].Z, 2.0);

  writeFile(dev.accel + "/in_accel_y_raw", "garbage\n");
  reopened.runLoopRunInDefaultMode(1.0, false);
  // The unreadable y value adds no sample, so the count stays where the last slice left it.
  EXPECT_EQ(t2.all().samples.size(), 6u);
}

TEST(IioBinding, DriversNotWokenReportNothing) {
  fakeIIO dev;
  FakeClock clock;
  clock.setAutoAdvance(true);
  iioIOKit io(dev.root.path(), clock);
  testRing t;
  // Registered but never woken: the slice times out and no report is counted.
  ASSERT_TRUE(registerHIDDevices(io).ok());
  EXPECT_EQ(io.runLoopRunInDefaultMode(1.0, false), cfRunLoopRunTimedOut);
  EXPECT_EQ(callbackReportCounter(), 0);
}

TEST(IioBinding, MachineWithoutAccelerometerIsNoError) {
  // Both a root that does not exist and a root whose only device folder has no axis files.
  for (bool rootExists : {false, true}) {
    tempDir dir;
    std::string root = rootExists ? dir.path() : dir.file("missing");
    if (rootExists) ::mkdir(dir.file("iio:device0").c_str(), 0755);  // a sensor without axes
    FakeClock clock;
    iioIOKit io(root, clock);
    testRing t;
    EXPECT_TRUE(wakeSPUDrivers(io).ok());
    EXPECT_TRUE(registerHIDDevices(io).ok());
    EXPECT_EQ(io.runLoopRunInDefaultMode(1.0, false), cfRunLoopRunFinished) << "nothing scheduled";
    EXPECT_EQ(t.all().count, 0);
  }
}

TEST(IioBinding, RootComesFromTheEnvironmentFirst) {
  {
    qv::testing::scopedEnv env("QUIVVEL_IIO_ROOT", "/tmp/fake-iio");
    // A set QUIVVEL_IIO_ROOT is used as it is.
    EXPECT_EQ(iioSysfsRoot(), "/tmp/fake-iio");
  }
  qv::testing::scopedEnv env("QUIVVEL_IIO_ROOT", "");
  // An empty value falls back to the root from the build settings.
  EXPECT_EQ(iioSysfsRoot(), settings::iioSysfsRoot);
}

// The whole reader path in real time: the development tool makes the folder and shakes
// it while Run reads it.
TEST(IioBinding, ToolShakesThroughTheRealReader) {
#ifndef QUIVVEL_FAKE_IIO_TOOL
  GTEST_SKIP() << "tool not built";
#else
  tempDir dir;
  std::string root = dir.file("iio");
  // The tool lays out the folder before the reader opens it.
  ASSERT_EQ(std::system((std::string(QUIVVEL_FAKE_IIO_TOOL) + " '" + root + "' init 400").c_str()), 0);
  iioIOKit io(root, systemClock());
  testRing t;
  StopSignal stop;
  // The reader runs in real time until stop is closed and must end without error.
  std::thread sensor([&] { EXPECT_TRUE(runWith(*t.ring, io, systemClock(), stop, 0.05).ok()); });
  ASSERT_EQ(std::system((std::string(QUIVVEL_FAKE_IIO_TOOL) + " '" + root + "' shake 0.5 0.5").c_str()), 0);
  // The tool has put the machine back at rest; the reader shows it within a few reports.
  auto atRest = [&] {
    shm::newSamples now = t.all();
    return !now.samples.empty() && std::abs(now.samples.back().Z - 1.0) < 0.001 && now.samples.back().X == 0;
  };
  // Polls for up to ten seconds of real time for the rest reading, so a slow machine still passes.
  for (auto limit = std::chrono::steady_clock::now() + 10s;
       !atRest() && std::chrono::steady_clock::now() < limit;) {
    std::this_thread::sleep_for(10ms);
  }
  stop.close();
  sensor.join();

  shm::newSamples got = t.all();
  ASSERT_GE(got.samples.size(), 3u);
  // The spread between the smallest and largest magnitude, in g, shows whether the shake reached
  // the ring.
  double lo = 1e9, hi = -1e9;
  for (const shm::Sample& s : got.samples) {
    double m = std::sqrt(s.X * s.X + s.Y * s.Y + s.Z * s.Z);
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  }
  EXPECT_GT(hi - lo, 0.05) << "the shake shows in the magnitudes";
  EXPECT_TRUE(atRest()) << "back at rest";
#endif
}

}  // namespace
}  // namespace qv::sensor
