#include "base/ticker.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono_literals;

// The clock moves only when the ticker sleeps or the test says so.
class TickerTest : public ::testing::Test {
 protected:
  TickerTest() { clock.setAutoAdvance(true); }
  FakeClock clock;
  const MonoTime start = clock.monotonic();
};

TEST_F(TickerTest, TicksArePeriodsApartFromTheStart) {
  Ticker ticker(clock, 5s, nullptr);
  EXPECT_EQ(ticker.next(), start + 5s);
  EXPECT_EQ(ticker.next(), start + 10s);
  clock.advance(2s);  // work shorter than a period shortens the wait, not the schedule
  EXPECT_EQ(ticker.next(), start + 15s);
  EXPECT_EQ(clock.monotonic(), start + 15s);
}

TEST_F(TickerTest, AfterABusyStretchOneOverdueTickComesAtOnceAndTheRestAreDropped) {
  Ticker ticker(clock, 5s, nullptr);
  ASSERT_EQ(ticker.next(), start + 5s);
  clock.advance(12s);  // busy past the ticks at 10 s and 15 s
  EXPECT_EQ(ticker.next(), start + 15s) << "the latest missed tick, at once";
  EXPECT_EQ(clock.monotonic(), start + 17s);
  EXPECT_EQ(ticker.next(), start + 20s) << "then back on the schedule";
}

TEST_F(TickerTest, AClosedStopEndsAtTheNextTick) {
  StopSignal stop;
  Ticker ticker(clock, 3s, &stop);
  ASSERT_EQ(ticker.next(), start + 3s);
  stop.close();
  EXPECT_EQ(ticker.next(), std::nullopt);
  EXPECT_EQ(clock.monotonic(), start + 6s) << "the wait itself is not cut short";
}

}  // namespace
}  // namespace qv
