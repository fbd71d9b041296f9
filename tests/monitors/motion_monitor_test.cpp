/*
 * Runs runMotionMonitor on its own thread against a fake accelerometer, a fake HTTP server behind
 * a real firebaseClient, and a FakeClock that the test moves by hand. The runningMonitor fixture
 * builds these in order: logDir, then TMPDIR, then the clock, state, server, client and hooks,
 * because each member uses the ones above it. The tests check four things: a shake sends a GET and
 * then a PATCH, the ring reader hands back only new records, a ring or driver failure shows up in
 * the state, the log and one panel update, and a missing accelerometer stays silent.
 */
#include "monitors/motion_monitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "accelerometer/iokit.h"
#include "monitors/fake_accelerometer_rig.h"
#include "support/fake_server.h"
#include "support/recording_bridge.h"
#include "support/standins.h"
#include "support/test_ring.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::fakeAccelerometer;
using testing::fakeResponse;
using testing::fakeServer;
using testing::readFile;
using testing::recordingBridge;
using testing::scopedEnv;
using testing::tempDir;

std::string uniqueRingName() { return qv::testing::uniqueRingName("qv_monitor_test"); }

bool ringExists(const std::string& name) {
  // POSIX shared-memory names carry a leading slash; any open failure, whatever its errno, counts
  // as absent.
  int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A monitor on its own worker with a fake clock that the test moves by hand, reading a
// fake IIO accelerometer in real time.
struct runningMonitor {
  tempDir logDir;
  // The tests read the log as logDir.file("quivvel.log"), so TMPDIR must point at logDir before
  // the monitor starts.
  scopedEnv tmpdir{"TMPDIR", logDir.path().c_str()};
  fakeAccelerometer device;
  FakeClock clock;
  appState state{clock};
  fakeServer server;
  // The client reaches the fake server's /rtdb path, with a 2 s timeout measured on the fake
  // clock.
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, 2s, clock};
  clientMotionHooks hooks{state, client};
  StopSignal stop;
  std::string ringName = uniqueRingName();
  std::thread worker;

  explicit runningMonitor(bool withAccelerometer = true) : device(1000, withAccelerometer) {
    // The bridge is reached through static calls, so its record is cleared here and each test
    // counts only its own updates.
    recordingBridge::reset();
  }
  void setRawZ(int z) const { device.setZ(z); }
  void start(std::string name = "") {
    // An empty argument keeps the unique ring name.
    if (!name.empty()) ringName = name;
    worker = std::thread([this] { runMotionMonitor(state, hooks, {.ringName = ringName, .stop = &stop}); });
  }
  // Moves virtual time in 10 ms passes until `done` holds (real-time limit 10 s).
  bool passUntil(const std::function<bool()>& done) {
    for (auto limit = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < limit;) {
      if (done()) return true;
      // The result is ignored, so time moves on even if the worker has not gone to sleep within
      // 100 ms; the 1 ms real sleep lets a woken worker run before the next check.
      clock.waitForSleepers(1, 100ms);
      clock.advance(10ms);
      std::this_thread::sleep_for(1ms);
    }
    // One last check after the real-time limit, so a condition that became true on the final pass
    // still counts.
    return done();
  }
  void finish() {
    stop.close();
    // Auto-advance lets any sleep on the fake clock return without the test moving time, so the
    // join below cannot hang waiting for a step.
    clock.setAutoAdvance(true);
    worker.join();
  }
  ~runningMonitor() {
    // Some tests join the worker themselves, and this skips finishing a thread that is already
    // gone.
    if (worker.joinable()) finish();
  }
  // For what the state's lock orders besides the state (the alarm loop's registration).
  // `f` is declared REQUIRES_STATE(s); std::invoke keeps the call out of the analysis, which
  // cannot match a lambda's parameter to the lock held here.
  template <typename F>
  auto locked(F f) {
    MutexLock lock(state.mu);
    return std::invoke(f, state);
  }
};

TEST(MotionMonitor, ShakingRaisesTheAlertThroughTheRealClientAndReader) {
  runningMonitor m;
  m.server.on("GET", "/rtdb/users/uid-1.json",
              fakeResponse{.body = R"({"armed":true,"alertPending":false})"});
  m.server.on("PATCH", "/rtdb/users/uid-1.json", fakeResponse{.body = R"({"alertPending":true})"});
  testing::signInForMotion(m.state, /*armed=*/true);
  m.start();
  ASSERT_TRUE(m.passUntil([&] { return m.state.guard().motionReady; }));
  EXPECT_TRUE(ringExists(m.ringName));
  // While the device is at rest, no request reaches the server.
  EXPECT_EQ(m.server.requestCount(), 0u) << "at rest nothing is sent";

  // Taken before the jolt, this time is the lower bound for alertPendingSetAt.
  WallTime shakenAt = m.clock.now();
  m.setRawZ(2048);  // a 1 g jump
  ASSERT_TRUE(m.passUntil([&] { return m.server.requestCount() >= 2; }));
  auto requests = m.server.requests();
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "PATCH");
  auto body = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(body["alertPending"], true);
  auto ms = [](WallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  // alertPendingSetAt is milliseconds since the epoch and must fall between the shake and the
  // moment the PATCH is seen.
  EXPECT_GE(body["alertPendingSetAt"].get<int64_t>(), ms(shakenAt));
  EXPECT_LE(body["alertPendingSetAt"].get<int64_t>(), ms(m.clock.now()));
  EXPECT_FALSE(m.locked([](appState& s) REQUIRES_STATE(s) { return s.alarmSound.tracked().has_value(); }))
      << "silent plays nothing";
  // The PATCH alone does not set the local flag, even though the server answered with alertPending
  // true.
  EXPECT_FALSE(m.state.guard().alertPending) << "the local flag follows the listener";

  m.finish();
  // After finish, shm_open on the name fails.
  EXPECT_FALSE(ringExists(m.ringName)) << "a monitor that ends unlinks its ring";
}

TEST(MotionMonitor, EachPassReadsOnlyTheNewSamples) {
  auto ring = testing::createTestRing("qv_reader_test");
  ASSERT_TRUE(ring);
  motionRingReader reader(*ring);
  // An empty ring yields nothing.
  EXPECT_TRUE(reader.next().empty());
  shm::appendRecord(*ring, 65536, 0, 0);
  shm::appendRecord(*ring, 0, 131072, 0);
  auto first = reader.next();
  ASSERT_EQ(first.size(), 2u);
  // Raw 65536 reads back as 1.0, 131072 as 2.0 and -65536 as -1.0, so each value is scaled by
  // 1/65536.
  EXPECT_EQ(first[0].X, 1.0);
  EXPECT_EQ(first[1].Y, 2.0);
  EXPECT_TRUE(reader.next().empty()) << "old motion is never read again";
  shm::appendRecord(*ring, 0, 0, -65536);
  auto second = reader.next();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Z, -1.0);
  // The test created this ring, so it removes it.
  shm::Unlink(*ring);
}

TEST(MotionMonitor, RingThatCannotBeCreatedMakesTheSensorUnavailable) {
  runningMonitor m;
  // shm_open rejects a name with a second slash, so the monitor returns without being stopped, and
  // the destructor finds nothing to join.
  m.start("bad/name");
  m.worker.join();  // returns at once
  std::string want = "shm_open bad/name: shm_open(\"/bad/name\") returned -1";
  EXPECT_EQ(m.state.guard().motionError, want);
  EXPECT_FALSE(m.state.guard().motionReady);
  EXPECT_NE(readFile(m.logDir.file("quivvel.log")).find(" create sensor ring error: " + want + "\n"),
            std::string::npos);
  auto updates = recordingBridge::updates();
  // Exactly one panel update is posted for the failure.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].message, "Motion sensor unavailable");
}

TEST(MotionMonitor, PlantedRingNameIsRefused) {
  std::string name = uniqueRingName();
  // Ours to remove, unlike another user's: make the removal fail the way /dev/shm's sticky
  // bit does by leaving a directory entry shm_unlink cannot take away.
  std::string path = "/dev/shm/" + name;
  // A directory planted under the ring's name makes shm_open fail, and the monitor must not take
  // the name over.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  runningMonitor m;
  m.start(name);
  m.worker.join();
  ::rmdir(path.c_str());
  EXPECT_EQ(m.state.guard().motionError, "shm_open " + name + ": shm_open(\"/" + name + "\") returned -1");
  EXPECT_EQ(recordingBridge::updates().at(0).message, "Motion sensor unavailable");
}

// A reader whose driver matching fails.
class failingIOKit final : public sensor::ioKitAPI {
 public:
  sensor::kernReturn getMatchingServices(const char*, sensor::ioObject*) override {
    // Matching fails at the first call; the other overrides return zero, null or false.
    return sensor::ioReturnError;
  }
  sensor::ioObject iteratorNext(sensor::ioObject) override { return 0; }
  sensor::kernReturn objectRelease(sensor::ioObject) override { return 0; }
  sensor::cfTypeRef createCFProperty(sensor::ioObject, sensor::cfStringRef) override { return nullptr; }
  sensor::kernReturn setCFProperty(sensor::ioObject, sensor::cfStringRef, sensor::cfTypeRef) override {
    return 0;
  }
  sensor::ioHIDDeviceRef hidDeviceCreate(sensor::ioObject) override { return nullptr; }
  sensor::kernReturn hidDeviceOpen(sensor::ioHIDDeviceRef, uint32_t) override { return 0; }
  void hidDeviceRegisterInputReportCallback(sensor::ioHIDDeviceRef, uint8_t*, sensor::cfIndex,
                                            sensor::ioHIDReportCallback, void*) override {}
  void hidDeviceScheduleWithCurrentRunLoop(sensor::ioHIDDeviceRef) override {}
  sensor::cfStringRef stringCreateUTF8(const char*) override { return nullptr; }
  sensor::cfTypeRef numberCreateSInt32(int32_t) override { return nullptr; }
  bool numberGetSInt64(sensor::cfTypeRef, int64_t*) override { return false; }
  void release(sensor::cfTypeRef) override {}
  int32_t runLoopRunInDefaultMode(double, bool) override { return sensor::cfRunLoopRunFinished; }
};

TEST(MotionMonitor, ReaderFailureIsReportedAndPollingGoesOn) {
  runningMonitor m;
  failingIOKit failing;
  // The worker is started by hand so that the failing IOKit can be passed in through io.
  m.worker = std::thread(
      [&] { runMotionMonitor(m.state, m.hooks, {.ringName = m.ringName, .io = &failing, .stop = &m.stop}); });
  ASSERT_TRUE(recordingBridge::waitForUpdates(1));
  std::string want = "waking SPU drivers: IOServiceGetMatchingServices returned -536870212";
  EXPECT_EQ(m.state.guard().motionError, want);
  EXPECT_EQ(recordingBridge::updates().at(0).message, "Motion sensor unavailable");
  EXPECT_NE(readFile(m.logDir.file("quivvel.log")).find(" sensor run error: " + want + "\n"),
            std::string::npos);
  // After the reader fails, the monitor still goes back to sleep on the clock.
  EXPECT_TRUE(m.clock.waitForSleepers(1)) << "the monitor still polls";
}

TEST(MotionMonitor, WithoutAccelerometerTheSensorNeverBecomesReady) {
  runningMonitor m(false);
  m.start();
  // Fifty 10 ms passes, which is 500 ms of virtual time.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(m.clock.waitForSleepers(1));
    m.clock.advance(10ms);
  }
  EXPECT_FALSE(m.state.guard().motionReady);
  // A missing device sets no error and posts no panel update.
  EXPECT_EQ(m.state.guard().motionError, "");
  EXPECT_TRUE(recordingBridge::updates().empty());
}

}  // namespace
}  // namespace qv
