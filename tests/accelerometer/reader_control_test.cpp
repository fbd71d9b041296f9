// Which readings wake the monitor: with a quiet band set, only the first reading after
// a start or a pause and jumps in magnitude beyond the band; a failed reading never.
#include "accelerometer/reader_control.h"

#include <gtest/gtest.h>

#include <optional>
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

}  // namespace
}  // namespace qv::sensor
