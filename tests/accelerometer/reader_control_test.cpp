// Which readings wake the monitor: with a quiet band set, only the first reading after
// a start or a pause and jumps in magnitude beyond the band; a failed reading never.
#include "accelerometer/reader_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace qv::sensor {
namespace {

constexpr int32_t oneG = 65536;

// Reads `readings` through `control` (none: a failed reading) and tells which woke it.
std::vector<bool> wakes(readerControl& control, const std::vector<std::optional<axisReading>>& readings) {
  std::vector<bool> out;
  for (const auto& r : readings) {
    EXPECT_TRUE(control.tryBeginReading());
    control.endReading(r);
    out.push_back(control.appended().take());
  }
  return out;
}

TEST(ReaderControl, WakesOnlyOnReadingsTheMonitorMustSeeAtOnce) {
  const axisReading rest{0, 0, oneG};
  const axisReading tiny{0, 0, oneG + oneG / 100};  // 0.01 g: inside the band
  const axisReading jolt{0, oneG / 10, oneG + oneG / 20};
  struct testCase {
    const char* name;
    double quietJump;
    std::vector<std::optional<axisReading>> readings;
    std::vector<bool> woke;
  };
  const testCase cases[] = {
      {"no band: every appended reading", 0, {rest, rest, std::nullopt, rest}, {true, true, false, true}},
      {"band: first, then only the jump",
       0.015,
       {rest, rest, tiny, rest, jolt, jolt, rest},
       {true, false, false, false, true, false, true}},
      {"band: a failed reading wakes nothing and keeps the last magnitude",
       0.015,
       {rest, std::nullopt, tiny, jolt},
       {true, false, false, true}},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    readerControl control;
    control.wakeOnlyOnJumpsAbove(c.quietJump);
    EXPECT_EQ(wakes(control, c.readings), c.woke);
  }
}

TEST(ReaderControl, FirstReadingAfterAPauseWakesAndGoesToTheSharedWakeup) {
  Wakeup monitor;
  readerControl control(monitor);
  control.wakeOnlyOnJumpsAbove(0.015);
  const axisReading rest{0, 0, oneG};
  EXPECT_EQ(wakes(control, {rest, rest}), (std::vector<bool>{true, false}));
  control.pause();
  EXPECT_FALSE(control.tryBeginReading());
  control.resume();
  EXPECT_EQ(wakes(control, {rest, rest}), (std::vector<bool>{true, false})) << "fresh readings after a pause";
  EXPECT_EQ(&control.appended(), &monitor);
}

// Quitting releases a reader that waits in a pause; otherwise its thread is never joined
// and the program cannot end.
TEST(ReaderControl, ReleaseFreesAReaderWaitingInAPause) {
  using namespace std::chrono_literals;
  readerControl control;
  FakeClock clock;
  control.pause();
  std::promise<bool> began;
  std::future<bool> waited = began.get_future();
  std::thread reader([&] { began.set_value(control.beginReading(clock)); });
  ASSERT_TRUE(clock.waitForSleepers(1)) << "the reader did not wait in the pause";
  control.release();
  const bool freed = waited.wait_for(10s) == std::future_status::ready;
  if (!freed) control.resume();  // lets the thread end, so the test fails instead of hanging
  reader.join();
  EXPECT_TRUE(freed) << "release() left the paused reader waiting";
  EXPECT_TRUE(waited.get()) << "it had to wait";
  control.endReading(std::nullopt);
  EXPECT_TRUE(control.tryBeginReading()) << "released, a pause no longer holds it";
  control.endReading(std::nullopt);
}

// The reader takes no lock: once pause() has returned, no reading may be under way or
// begin until resume(), however the two threads interleave.
TEST(ReaderControl, NoReadingRunsBetweenPauseAndResume) {
  readerControl control;
  FakeClock clock;
  clock.setAutoAdvance(true);  // a paused reader looks again at once instead of waiting
  std::atomic<bool> pausedNow{false};
  std::atomic<bool> done{false};
  std::atomic<int> readingsWhilePaused{0};
  std::atomic<int> readings{0};
  std::thread reader([&] {
    while (!done.load()) {
      control.beginReading(clock);
      if (pausedNow.load()) ++readingsWhilePaused;
      ++readings;
      control.endReading(axisReading{0, 0, oneG});
    }
  });
  for (int i = 0; i < 20000; ++i) {
    control.pause();
    pausedNow = true;
    std::this_thread::yield();
    pausedNow = false;
    control.resume();
  }
  done = true;
  control.release();
  reader.join();
  EXPECT_EQ(readingsWhilePaused.load(), 0);
  EXPECT_GT(readings.load(), 0);
}

}  // namespace
}  // namespace qv::sensor
