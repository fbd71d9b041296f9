#include "accelerometer/iokit_reader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "accelerometer/fake_iokit.h"
#include "accelerometer/iokit_dlopen.h"
#include "support/test_ring.h"

namespace qv::sensor {
namespace {

using qv::testing::fakeIOKit;
using qv::testing::fakeIOKitService;

// A fresh ring whose name is removed again at the end of the test.
struct testRing {
  // Owned here; the destructor unlinks the ring's name so later tests start from a fresh ring.
  std::unique_ptr<shm::RingBuffer> ring;
  testRing() : ring(qv::testing::createTestRing("qv_sensor_test")) {}
  ~testRing() { shm::Unlink(*ring); }
  // Counts every sample stored since position 0.
  int64_t count() const { return shm::ReadNew(*ring, 0, 1.0).count; }
};

// Builds a zero-filled report of `length` bytes, then copies each (offset, bytes) pair in.
// std::copy does no bounds checks, so every offset plus its size must stay within `length`.
// Example: report(22, {{6, {1, 0, 0, 0}}}) gives 22 bytes with byte 6 set to 1.
std::vector<uint8_t> report(size_t length,
                            std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> bytes) {
  std::vector<uint8_t> r(length, 0);
  for (const auto& [offset, b] : bytes) std::copy(b.begin(), b.end(), r.begin() + static_cast<long>(offset));
  return r;
}

// Calls the callback the way the HID layer would, with `target` as the context. `r` is taken by
// value, so its buffer outlives the call.
void deliver(reportTarget* target, std::vector<uint8_t> r) {
  accelCallback(target, 0, nullptr, 0, 0, r.data(), static_cast<cfIndex>(r.size()));
}

// Only 22-byte reports count, and every eighth counted report stores one sample.
TEST(AccelCallback, KeepsEveryEighthReportOfTheRightLength) {
  testRing t;
  reportTarget target{t.ring.get()};
  for (int i = 0; i < 7; ++i) deliver(&target, report(22, {}));
  EXPECT_EQ(t.count(), 0) << "seven reports store nothing";
  deliver(&target, report(21, {}));
  deliver(&target, report(23, {}));
  // Seven counted 22-byte reports; the 21- and 23-byte ones left the counter unchanged.
  EXPECT_EQ(target.reportCounter, 7) << "other lengths do not count";
  deliver(&target, report(22, {}));
  EXPECT_EQ(t.count(), 1) << "the eighth stores one";
  for (int i = 0; i < 7; ++i) deliver(&target, report(22, {}));
  EXPECT_EQ(t.count(), 1);
  deliver(&target, report(22, {}));
  EXPECT_EQ(t.count(), 2) << "the sixteenth the next";

  // A default target has no ring, and a null context has no target at all; neither may store
  // anything.
  reportTarget noRing;
  for (int i = 0; i < 16; ++i) deliver(&noRing, report(22, {}));
  for (int i = 0; i < 16; ++i) deliver(nullptr, report(22, {}));
  EXPECT_EQ(t.count(), 2) << "no ring, nothing stored";
}

// Each axis is a 32-bit little-endian integer. Bytes 6–9 give 0x00010000 = 65536, bytes 10–13 give
// 0xFFFFFFFF = -1, and bytes 14–17 give 0xFFFF8000 = -32768. The 9s and 7s outside bytes 6–17 must
// not leak into any axis.
TEST(AccelCallback, DecodesLittleEndianAxesAtBytes6To17) {
  testRing t;
  reportTarget target{t.ring.get()};
  auto r = report(22, {{0, {9, 9, 9, 9, 9, 9}},
                       {6, {0x00, 0x00, 0x01, 0x00}},
                       {10, {0xFF, 0xFF, 0xFF, 0xFF}},
                       {14, {0x00, 0x80, 0xFF, 0xFF}},
                       {18, {7, 7, 7, 7}}});
  // Eight identical reports, so exactly the eighth is stored. It is read back with scale 1.0, so
  // the raw units show directly.
  for (int i = 0; i < 8; ++i) deliver(&target, r);
  shm::newSamples got = shm::ReadNew(*t.ring, 0, 1.0);
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.samples[0].X, 65536);
  EXPECT_EQ(got.samples[0].Y, -1);
  EXPECT_EQ(got.samples[0].Z, -32768);
}

// Each reader counts its own reports: two rings never share a counter.
TEST(AccelCallback, TheContextCarriesTheRing) {
  testRing a, b;
  reportTarget toA{a.ring.get()}, toB{b.ring.get()};
  for (int i = 0; i < 8; ++i) {
    deliver(&toA, report(22, {}));
    deliver(&toB, report(22, {}));
  }
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(b.count(), 1);
}

// The dlopen binding against the stand-in library.
class DlopenBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = loadIOKit(QUIVVEL_FAKE_IOKIT_PATH, QUIVVEL_FAKE_IOKIT_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.err.text();
    io = std::move(loaded.value);
    lib = ::dlopen(QUIVVEL_FAKE_IOKIT_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    reinterpret_cast<fakeIOKitResetFn>(::dlsym(lib, "fakeIOKitReset"))();               // NOLINT
    fake = reinterpret_cast<fakeIOKitInstanceFn>(::dlsym(lib, "fakeIOKitInstance"))();  // NOLINT
  }
  void TearDown() override {
    // Drops only the reference taken in SetUp.
    if (lib) ::dlclose(lib);
  }

  // The new service's io_object id is its 1-based position, which the expected call lines
  // ("IOHIDDeviceCreate 6") rely on.
  void addService(const char* cls, std::map<std::string, int64_t> props, bool createFails = false,
                  int32_t openResult = 0) {
    std::lock_guard lock(fake->mu);
    fake->services.push_back(fakeIOKitService{cls, std::move(props), createFails, openResult});
  }
  // rfind(prefix, 0) == 0 is a starts-with test.
  std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::lock_guard lock(fake->mu);
    std::vector<std::string> out;
    for (const auto& c : fake->calls) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  // Collects recorded calls whose text contains "bad" or "other"; every test expects this list to
  // be empty.
  std::vector<std::string> badArgs() {
    std::vector<std::string> out;
    std::lock_guard lock(fake->mu);
    for (const auto& c : fake->calls) {
      if (c.find("bad") != std::string::npos || c.find("other") != std::string::npos) out.push_back(c);
    }
    return out;
  }

  std::unique_ptr<ioKitAPI> io;
  void* lib = nullptr;
  fakeIOKit* fake = nullptr;
};

// The drivers sit at ids 1 and 3 with a device between them. Only the drivers get the three
// properties, in that order each, from a single matching query.
TEST_F(DlopenBinding, WakesEveryDriverWithTheThreePropertiesInOrder) {
  addService("AppleSPUHIDDriver", {});
  addService("AppleSPUHIDDevice", {});
  addService("AppleSPUHIDDriver", {});
  ASSERT_TRUE(wakeSPUDrivers(*io).ok());
  EXPECT_EQ(callsStartingWith("IORegistryEntrySetCFProperty"),
            (std::vector<std::string>{
                "IORegistryEntrySetCFProperty 1 SensorPropertyReportingState=1",
                "IORegistryEntrySetCFProperty 1 SensorPropertyPowerState=1",
                "IORegistryEntrySetCFProperty 1 ReportInterval=1000",
                "IORegistryEntrySetCFProperty 3 SensorPropertyReportingState=1",
                "IORegistryEntrySetCFProperty 3 SensorPropertyPowerState=1",
                "IORegistryEntrySetCFProperty 3 ReportInterval=1000",
            }));
  EXPECT_EQ(callsStartingWith("IOServiceGetMatchingServices"),
            std::vector<std::string>{"IOServiceGetMatchingServices port=0 AppleSPUHIDDriver"});
  auto released = callsStartingWith("IOObjectRelease");
  EXPECT_NE(std::find(released.begin(), released.end(), "IOObjectRelease 1"), released.end());
  EXPECT_NE(std::find(released.begin(), released.end(), "IOObjectRelease 3"), released.end());
  // gtest builds the streamed message only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(badArgs().empty()) << badArgs().front();
  EXPECT_EQ(fake->liveCFObjects, 0) << "names and numbers are released";
}

// Ids 4–6 are the only ones with page 0xFF00 and usage 3, so only they are created. 4 fails to be
// created, 5 fails to open, and only 6 gets the callback and the run-loop schedule.
TEST_F(DlopenBinding, OnlyTheAccelerometerGetsTheCallback) {
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0xFF00}, {"PrimaryUsage", 9}});  // 1 gyroscope
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0x0001}, {"PrimaryUsage", 3}});  // 2 other page
  addService("AppleSPUHIDDevice", {});                                                   // 3 no properties
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0xFF00}, {"PrimaryUsage", 3}},
             true);  // 4 create fails
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0xFF00}, {"PrimaryUsage", 3}}, false,
             static_cast<int32_t>(0xe00002c5));                                          // 5 open fails
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0xFF00}, {"PrimaryUsage", 3}});  // 6 accelerometer
  reportTarget target;
  ASSERT_TRUE(registerHIDDevices(*io, target).ok());

  EXPECT_EQ(callsStartingWith("IOHIDDeviceCreate"),
            (std::vector<std::string>{"IOHIDDeviceCreate 4", "IOHIDDeviceCreate 5", "IOHIDDeviceCreate 6"}));
  EXPECT_EQ(callsStartingWith("IOHIDDeviceOpen"),
            (std::vector<std::string>{"IOHIDDeviceOpen 5 options=0", "IOHIDDeviceOpen 6 options=0"}));
  EXPECT_EQ(callsStartingWith("IOHIDDeviceRegisterInputReportCallback"),
            std::vector<std::string>{"IOHIDDeviceRegisterInputReportCallback 6 length=4096 context"});
  EXPECT_EQ(callsStartingWith("IOHIDDeviceScheduleWithRunLoop"),
            std::vector<std::string>{"IOHIDDeviceScheduleWithRunLoop 6 current default-mode"});
  EXPECT_TRUE(badArgs().empty()) << badArgs().front();
  EXPECT_EQ(fake->liveCFObjects, 1)
      << "only the opened device is kept; properties and the unopened one are released";
}

// The 16 queued reports reach the device's callback in the first run-loop slice, which gives two
// samples. X bytes {1,0,0,0} decode to 1, i.e. 1/65536 g. Z bytes {0,0,1,0} decode to 65536, i.e.
// 1 g.
TEST_F(DlopenBinding, RunFeedsTheRingFromTheRunLoop) {
  addService("AppleSPUHIDDriver", {});
  addService("AppleSPUHIDDevice", {{"PrimaryUsagePage", 0xFF00}, {"PrimaryUsage", 3}});
  {
    std::lock_guard lock(fake->mu);
    for (int i = 0; i < 16; ++i)
      fake->pendingReports.push_back(report(22, {{6, {1, 0, 0, 0}}, {14, {0, 0, 1, 0}}}));
  }
  testRing t;
  // The reserved field is set to 99 so the test can check that the run clears it.
  shm::writeReserved(*t.ring, 99);
  StopSignal stop;
  FakeClock clock;
  std::thread sensor([&] { EXPECT_TRUE(runWith(*t.ring, *io, clock, stop).ok()); });
  {
    std::unique_lock lock(fake->mu);
    // Waiting for a second slice ensures the first slice, and its reports, finished before the
    // stop.
    fake->cv.wait(lock, [&] { return fake->runLoopSlices >= 2; });
  }
  stop.close();
  sensor.join();
  shm::newSamples got = shm::ReadNew(*t.ring, 0, 65536.0);
  ASSERT_EQ(got.samples.size(), 2u);
  EXPECT_EQ(got.samples[1].X, 1.0 / 65536);
  EXPECT_EQ(got.samples[1].Z, 1.0);
  EXPECT_EQ(t.ring->bytes()[12], 0) << "reserved field cleared";
  auto slices = callsStartingWith("CFRunLoopRunInMode");
  ASSERT_FALSE(slices.empty());
  // Run in the default mode for 1.0 s, with returnAfterSourceHandled false.
  EXPECT_EQ(slices.front(), "CFRunLoopRunInMode default-mode 1.0 0");
}

// With no services the run loop has nothing to serve, so after one slice the reader must sleep on
// the clock.
TEST_F(DlopenBinding, WithoutAnyDeviceRunWaitsInsteadOfSpinning) {
  testRing t;
  StopSignal stop;
  FakeClock clock;
  std::thread sensor([&] { EXPECT_TRUE(runWith(*t.ring, *io, clock, stop).ok()); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  {
    std::lock_guard lock(fake->mu);
    EXPECT_EQ(fake->runLoopSlices, 1);
  }
  stop.close();
  // The stop is closed first, so the sleeper woken by this advance sees it and returns.
  clock.advance(std::chrono::seconds(1));
  sensor.join();
  EXPECT_EQ(t.count(), 0);
}

// matchingResult is cleared on each row, so only the named class fails. err.text() carries the
// step as a prefix, and root() gives the innermost cause.
TEST_F(DlopenBinding, MatchingFailuresEndRunWithTheStep) {
  struct row {
    const char* failingClass;
    const char* want;
  };
  for (const row& r :
       {row{"AppleSPUHIDDriver", "waking SPU drivers: IOServiceGetMatchingServices returned -536870212"},
        row{"AppleSPUHIDDevice",
            "registering HID devices: IOServiceGetMatchingServices returned -536870212"}}) {
    {
      std::lock_guard lock(fake->mu);
      fake->matchingResult.clear();
      fake->matchingResult[r.failingClass] = ioReturnError;
    }
    testRing t;
    StopSignal stop;
    FakeClock clock;
    Error err = runWith(*t.ring, *io, clock, stop);
    EXPECT_EQ(err.text(), r.want);
    EXPECT_EQ(err.root().text(), "IOServiceGetMatchingServices returned -536870212");
  }
}

// Each load error names the framework it was loading, followed by dlopen's message.
TEST(DlopenLoad, MissingFrameworksAndSymbolsAreNamed) {
  auto noIOKit = loadIOKit("/nonexistent/IOKit", QUIVVEL_FAKE_IOKIT_PATH);
  ASSERT_FALSE(noIOKit.ok());
  EXPECT_EQ(noIOKit.err.text().rfind("dlopen IOKit: /nonexistent/IOKit: cannot open shared object file", 0),
            0u)
      << noIOKit.err.text();

  auto noCF = loadIOKit(QUIVVEL_FAKE_IOKIT_PATH, "/nonexistent/CoreFoundation");
  ASSERT_FALSE(noCF.ok());
  EXPECT_EQ(noCF.err.text().rfind("dlopen CoreFoundation: /nonexistent/CoreFoundation:", 0), 0u)
      << noCF.err.text();

  // A library without the frameworks' symbols.
  auto wrongLib = loadIOKit(QUIVVEL_FAKE_IOKIT_PATH, "libm.so.6");
  ASSERT_FALSE(wrongLib.ok());
  EXPECT_NE(wrongLib.err.text().find("dlopen CoreFoundation: "), std::string::npos);
  EXPECT_NE(wrongLib.err.text().find("CFStringCreateWithCString"), std::string::npos) << wrongLib.err.text();

  // The "threadsafe" style runs the death test's child by re-executing the test binary instead of
  // by a bare fork. The check expects exit code 2 and the message on stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadIOKitOrExit("/nonexistent/IOKit", QUIVVEL_FAKE_IOKIT_PATH), ::testing::ExitedWithCode(2),
              "dlopen IOKit: /nonexistent/IOKit");
}

}  // namespace
}  // namespace qv::sensor
