#include "accelerometer/iio_reader.h"

#include <gtest/gtest.h>
#include <quivvel/build_settings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "accelerometer/lockstep_clock.h"
#include "support/eventually.h"
#include "support/standins.h"
#include "support/test_ring.h"

namespace qv::sensor {
namespace {

using namespace std::chrono_literals;
using qv::testing::lockstepClock;
using qv::testing::tempDir;
using qv::testing::writeFile;

// A fake /sys/bus/iio/devices: a gyroscope, a light sensor, the accelerometer at
// iio:device2 and a second accelerometer at iio:device10 that must not be chosen (it
// sorts first as text).
struct fakeIIO {
  tempDir root;
  std::string accel = root.file("iio:device2");
  fakeIIO() {
    for (const char* d : {"iio:device0", "iio:device1", "iio:device2", "iio:device10"}) {
      ::mkdir(root.file(d).c_str(), 0755);
    }
    writeFile(root.file("iio:device0/in_anglvel_x_raw"), "0\n");
    writeFile(root.file("iio:device1/in_illuminance_raw"), "300\n");
    for (const char* axis : {"x", "y", "z"}) {
      writeFile(root.file(std::string("iio:device10/in_accel_") + axis + "_raw"), "5000\n");
    }
    // Scale chosen so that 1024 raw units are 1 g.
    writeFile(accel + "/in_accel_scale", "0.009576806640625\n");
    setRaw(0, -512, 1024);
  }
  void setRaw(long x, long y, long z) const {  // NOLINT(google-runtime-int)
    writeFile(accel + "/in_accel_x_raw", std::to_string(x) + "\n");
    writeFile(accel + "/in_accel_y_raw", std::to_string(y) + "\n");
    writeFile(accel + "/in_accel_z_raw", std::to_string(z) + "\n");
  }
};

// The reader on its own thread, on a clock that the test moves.
struct runningReader {
  std::unique_ptr<shm::RingBuffer> ring = qv::testing::createTestRing("qv_iio_test");
  lockstepClock clock;
  StopSignal stop;
  Error result;
  std::thread thread;

  explicit runningReader(const std::string& root) {
    shm::writeReserved(*ring, 99);
    thread = std::thread([this, root] { result = runIIOReader(*ring, root, clock, stop); });
  }
  ~runningReader() {
    finish();
    shm::Unlink(*ring);
  }
  // Waits for the reader to sleep after its first reading.
  bool started() { return clock.step(0ms, 1); }
  // Moves time in 1 ms steps, so that no reading the reader asks for is skipped over.
  bool run(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += 1ms) {
      if (!clock.step(1ms, 1)) return false;
    }
    return true;
  }
  void finish() {
    if (!thread.joinable()) return;
    stop.close();
    clock.release();
    thread.join();
  }
  shm::newSamples all() const { return shm::ReadNew(*ring, 0, 65536.0); }
};

TEST(IioReader, AppendsEveryReadingAtTheDeviceRateUpTo100Hz) {
  struct row {
    const char* file;  // null: the device states no rate
    const char* rate;
    size_t readingsInOneSecond;  // the first reading comes at once
  };
  const row rows[] = {
      {"sampling_frequency", "100", 101},
      {"sampling_frequency", "50", 51},
      {"in_accel_sampling_frequency", "25", 26},
      {"sampling_frequency", "1000", 101},  // capped
      {"sampling_frequency", "1e9", 101},   // capped
      {nullptr, nullptr, 101},
      {"sampling_frequency", "0", 101},
      {"sampling_frequency", "nan", 101},
      {"sampling_frequency", "garbage", 101},
  };
  for (const row& r : rows) {
    fakeIIO dev;
    if (r.file) writeFile(dev.accel + "/" + r.file, std::string(r.rate) + "\n");
    runningReader reader(dev.root.path());
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.run(1000ms));
    shm::newSamples got = reader.all();
    EXPECT_EQ(got.samples.size(), r.readingsInOneSecond) << (r.rate ? r.rate : "no rate");
    EXPECT_EQ(reader.ring->bytes()[12], 0) << "reserved field cleared";
    ASSERT_FALSE(got.samples.empty());
    EXPECT_EQ(got.samples.back().Z, 1.0);
  }
}

TEST(IioReader, ConvertsWithScaleAndOffsetTo65536thsOfG) {
  fakeIIO dev;
  // Per-axis attributes win over the shared scale.
  writeFile(dev.accel + "/in_accel_x_scale", "0.01915361328125\n");
  writeFile(dev.accel + "/in_accel_x_offset", "-24\n");
  writeFile(dev.accel + "/in_accel_offset", "512\n");
  dev.setRaw(536, -512, 1024);
  runningReader reader(dev.root.path());
  ASSERT_TRUE(reader.started());
  shm::newSamples got = reader.all();
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.samples[0].X, 1.0);  // (536 - 24) * 2 / 1024
  EXPECT_EQ(got.samples[0].Y, 0.0);  // (-512 + 512) / 1024
  EXPECT_EQ(got.samples[0].Z, 1.5);  // (1024 + 512) / 1024

  // A reading that cannot be parsed is skipped; the next good one comes through.
  writeFile(dev.accel + "/in_accel_y_raw", "garbage\n");
  ASSERT_TRUE(reader.run(10ms));
  EXPECT_EQ(reader.all().count, 1);
  dev.setRaw(24, 1536, -512);
  ASSERT_TRUE(reader.run(10ms));
  got = reader.all();
  ASSERT_EQ(got.samples.size(), 2u);
  EXPECT_EQ(got.samples[1].X, 0.0);
  EXPECT_EQ(got.samples[1].Y, 2.0);
  EXPECT_EQ(got.samples[1].Z, 0.0);
}

TEST(IioReader, ScaleOrOffsetThatIsNotAFiniteNumberIsAnError) {
  struct row {
    const char* file;
    const char* content;
  };
  const row rows[] = {
      {"in_accel_scale", "nan"},    {"in_accel_scale", "inf"},     {"in_accel_scale", "-inf"},
      {"in_accel_scale", "1e999"},  {"in_accel_scale", "garbage"}, {"in_accel_z_scale", "infinity"},
      {"in_accel_y_offset", "NaN"}, {"in_accel_offset", "-inf"},
  };
  for (const row& r : rows) {
    fakeIIO dev;
    writeFile(dev.accel + "/" + r.file, std::string(r.content) + "\n");
    auto ring = qv::testing::createTestRing("qv_iio_test");
    lockstepClock clock;
    StopSignal stop;
    Error err = runIIOReader(*ring, dev.root.path(), clock, stop);
    EXPECT_EQ(err.text(), dev.accel + "/" + r.file + ": not a finite number") << r.content;
    EXPECT_EQ(shm::ReadNew(*ring, 0, 65536.0).count, 0) << r.content;
    shm::Unlink(*ring);
  }
}

TEST(IioReader, WithoutAccelerometerWaitsForStopWithoutError) {
  struct row {
    const char* what;
    void (*make)(const tempDir& dir);
    std::string root;  // relative to the temporary folder
  };
  const row rows[] = {
      {"no folder", [](const tempDir&) {}, "missing"},
      {"empty folder", [](const tempDir&) {}, ""},
      {"only other sensors",
       [](const tempDir& d) {
         ::mkdir(d.file("iio:device0").c_str(), 0755);
         writeFile(d.file("iio:device0/in_anglvel_x_raw"), "0\n");
       },
       ""},
      {"two axes only",
       [](const tempDir& d) {
         ::mkdir(d.file("iio:device0").c_str(), 0755);
         writeFile(d.file("iio:device0/in_accel_x_raw"), "0\n");
         writeFile(d.file("iio:device0/in_accel_y_raw"), "0\n");
       },
       ""},
  };
  for (const row& r : rows) {
    tempDir dir;
    r.make(dir);
    runningReader reader(r.root.empty() ? dir.path() : dir.file(r.root));
    reader.finish();
    EXPECT_TRUE(reader.result.ok()) << r.what << ": " << reader.result.text();
    EXPECT_EQ(reader.all().count, 0) << r.what;
  }
}

// The monitor's control in virtual time that only the test moves: a paused reader reads
// nothing however long it waits, keeps its device, and reads again the moment it is
// resumed; every reading wakes the monitor.
TEST(IioReader, PausedReaderReadsNothingUntilResumed) {
  fakeIIO dev;
  auto ring = qv::testing::createTestRing("qv_iio_test");
  FakeClock clock;
  StopSignal stop;
  readerControl control;
  std::thread sensor([&] { EXPECT_TRUE(runIIOReader(*ring, dev.root.path(), clock, stop, &control).ok()); });
  auto count = [&] { return shm::ReadNew(*ring, 0, 65536.0).count; };
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(count(), 1) << "the first reading comes at once";
  EXPECT_TRUE(control.appended().take());

  control.pause();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(10ms);
  }
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_LE(count(), 2) << "at most the reading that was due when the pause came";
  int64_t paused = count();
  control.appended().take();

  dev.setRaw(0, 0, 2048);
  control.resume();
  ASSERT_TRUE(qv::testing::eventually([&] { return count() == paused + 1; })) << "no time has to pass";
  EXPECT_TRUE(control.appended().take());
  shm::newSamples all = shm::ReadNew(*ring, 0, 65536.0);
  ASSERT_GE(all.samples.size(), 2u);
  EXPECT_GT(all.samples.back().Z, all.samples.front().Z) << "a fresh reading";

  control.release();
  stop.close();
  clock.setAutoAdvance(true);
  sensor.join();
  shm::Unlink(*ring);
}

TEST(IioReader, RootComesFromTheEnvironmentFirst) {
  {
    qv::testing::scopedEnv env("QUIVVEL_IIO_ROOT", "/tmp/fake-iio");
    EXPECT_EQ(iioSysfsRoot(), "/tmp/fake-iio");
  }
  qv::testing::scopedEnv env("QUIVVEL_IIO_ROOT", "");
  EXPECT_EQ(iioSysfsRoot(), settings::iioSysfsRoot);
}

// The whole reader in real time: the development tool makes the folder and shakes it
// while the reader reads it.
TEST(IioReader, ToolShakesThroughTheRealReader) {
#ifndef QUIVVEL_FAKE_IIO_TOOL
  GTEST_SKIP() << "tool not built";
#else
  tempDir dir;
  std::string root = dir.file("iio");
  ASSERT_EQ(std::system((std::string(QUIVVEL_FAKE_IIO_TOOL) + " '" + root + "' init 400").c_str()), 0);
  auto ring = qv::testing::createTestRing("qv_iio_test");
  StopSignal stop;
  std::thread sensor([&] { EXPECT_TRUE(runIIOReader(*ring, root, systemClock(), stop).ok()); });
  ASSERT_EQ(std::system((std::string(QUIVVEL_FAKE_IIO_TOOL) + " '" + root + "' shake 0.5 0.5").c_str()), 0);
  // The tool has put the machine back at rest; the reader shows it within a few readings.
  auto atRest = [&] {
    shm::newSamples now = shm::ReadNew(*ring, 0, 65536.0);
    return !now.samples.empty() && std::abs(now.samples.back().Z - 1.0) < 0.001 && now.samples.back().X == 0;
  };
  for (auto limit = std::chrono::steady_clock::now() + 10s;
       !atRest() && std::chrono::steady_clock::now() < limit;) {
    std::this_thread::sleep_for(10ms);
  }
  stop.close();
  sensor.join();

  shm::newSamples got = shm::ReadNew(*ring, 0, 65536.0);
  shm::Unlink(*ring);
  ASSERT_GE(got.samples.size(), 3u);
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
