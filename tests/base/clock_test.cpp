/*
 * Checks FakeClock, which keeps a wall reading and a monotonic reading, and waitFor on a Wakeup.
 * Tests start a sleeping thread and call waitForSleepers so it is surely blocked before time
 * moves. They then advance in steps to show it wakes only at its deadline. stepWall changes wall
 * time alone, and a wake with no waiter is kept for the next wait.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
  FakeClock clock;
  auto start = clock.now();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleepFor(5s);
    woke = true;
  });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(4s);
  // The short real sleep gives a wrongly woken thread time to set woke before the check.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.now() - start, 5s);
}

TEST(FakeClock, AutoAdvanceMovesBothReadings) {
  FakeClock clock;
  // With auto-advance, sleepFor moves both readings itself instead of blocking, so one thread can
  // sleep.
  clock.setAutoAdvance(true);
  auto wall = clock.now();
  auto mono = clock.monotonic();
  clock.sleepFor(300s);
  EXPECT_EQ(clock.now() - wall, 300s);
  EXPECT_EQ(clock.monotonic() - mono, 300s);
}

TEST(FakeClock, WallStepLeavesMonotonicTimeAndSleepersAlone) {
  FakeClock clock;
  auto wall = clock.now();
  auto mono = clock.monotonic();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleepFor(2s);
    woke = true;
  });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.stepWall(-1h);
  clock.stepWall(3s);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(woke) << "a wall step is no passing of time";
  EXPECT_EQ(clock.now() - wall, -1h + 3s);
  EXPECT_EQ(clock.monotonic(), mono);
  clock.advance(2s);
  sleeper.join();
  EXPECT_EQ(clock.now() - wall, -1h + 5s);
  EXPECT_EQ(clock.monotonic() - mono, 2s);
}

TEST(FakeClock, WaitForEndsOnTheWakeupOrTheDeadlineAndKeepsAnEarlyCall) {
  FakeClock clock;
  Wakeup w;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = clock.waitFor(w, 1s) ? 1 : 0; });
  ASSERT_TRUE(clock.waitForSleepers(1)) << "a waiter counts as a sleeper";
  w.wake();
  waiter.join();
  EXPECT_EQ(result, 1) << "woken before any time passed";

  waiter = std::thread([&] { result = clock.waitFor(w, 1s) ? 1 : 0; });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(999ms);
  std::this_thread::sleep_for(5ms);
  // At 999ms of the 1s deadline the waiter is still counted as asleep.
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(1ms);
  waiter.join();
  EXPECT_EQ(result, 0) << "timed out";

  w.wake();  // nobody waits: kept for the next wait
  EXPECT_TRUE(clock.waitFor(w, 1s));
  EXPECT_FALSE(w.pending()) << "taken by the wait";
}

TEST(SystemClock, WaitForReturnsOnTheWakeupFromAnotherThread) {
  Wakeup w;
  std::thread waker([&] {
    std::this_thread::sleep_for(5ms);
    w.wake();
  });
  // Returns true when woken. The second call times out because the first wait took the wake.
  EXPECT_TRUE(systemClock().waitFor(w, 1h));
  waker.join();
  EXPECT_FALSE(systemClock().waitFor(w, 1ms));
}

}  // namespace
}  // namespace qv
