#include "updates/update_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/eventually.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(UpdateSchedule, FirstCheckAfterTheDelayThenEveryInterval) {
  FakeClock clock;
  StopSignal stop;
  std::atomic<int> checks{0};
  std::thread worker([&] { runUpdateSchedule(clock, stop, {120s, 24h}, [&] { ++checks; }); });

  // Each step: move time on, then the number of checks that must have run.
  struct {
    std::chrono::seconds advance;
    int checks;
  } steps[] = {
      {119s, 0},  // still inside the first delay
      {1s, 1},    // the first check
      {23h, 1},   // an interval has not passed yet
      {1h, 2},    // one day after the first check
      {24h, 3},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(s.advance);
    EXPECT_TRUE(testing::eventually([&] { return checks.load() >= s.checks; }));
    // Back asleep: nothing more runs until time moves again.
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(checks.load(), s.checks) << "after " << s.advance.count() << " s more";
  }

  stop.close();
  clock.advance(24h);
  worker.join();
  EXPECT_EQ(checks.load(), 3);
}

}  // namespace
}  // namespace qv
