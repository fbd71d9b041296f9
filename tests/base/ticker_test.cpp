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

// However late the owner comes back, a tick that fell due meanwhile runs at once, without
// a sleep, whether it fell due a moment ago or just now; only the ticks older than the
// latest one are dropped.
TEST_F(TickerTest, AnOverdueTickRunsAtOnceInsteadOfBeingDropped) {
  const struct {
    const char* what;
    std::chrono::nanoseconds busy;  // after the first tick, at 5 s
    std::chrono::nanoseconds tick;  // the next tick, from the ticker's start
  } rows[] = {
      {"due at the very moment", 5s, 10s},
      {"due a nanosecond ago", 5s + 1ns, 10s},
      {"due most of a period ago", 10s - 1ns, 10s},
      {"two due, the latest just now", 10s, 15s},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const MonoTime from = clock.monotonic();
    Ticker ticker(clock, 5s, nullptr);
    ASSERT_EQ(ticker.next(), from + 5s);
    clock.advance(r.busy);
    const MonoTime back = clock.monotonic();
    EXPECT_EQ(ticker.next(), from + r.tick);
    EXPECT_EQ(clock.monotonic(), back) << "the overdue tick waited";
    EXPECT_EQ(ticker.next(), from + r.tick + 5s) << "then the schedule goes on";
  }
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
