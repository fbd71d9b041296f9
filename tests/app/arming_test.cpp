#include "app/arming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/action_loop.h"
#include "app/actions.h"
#include "app/protection_fixture.h"
#include "base/stop_signal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::eventually;
using testing::fakeResponse;
using testing::recordingBridge;
using testing::runningArmCountdowns;

class Arming : public testing::protectionTest {
 protected:
  // Moves virtual time one tick and returns the countdown of the refresh it causes;
  // then waits until the worker sleeps again, unless `last`.
  std::string tick(bool last = false) {
    const size_t seen = recordingBridge::updates().size();
    clock.advance(1s);
    EXPECT_TRUE(recordingBridge::waitForUpdates(seen + 1));
    std::string countdown = lastUpdate().armCountdown;
    if (!last) {
      EXPECT_TRUE(clock.waitForSleepers(1));
    }
    return countdown;
  }

  MonoTime deadline() { return state.guard().countdownEnd; }
};

TEST_F(Arming, SignedOutOnlyAsksToSignIn) {
  struct row {
    const char* name;
    const char* idToken;
    const char* uid;
    bool armed;
  };
  for (const row& r : {row{.name = "no token, no uid", .idToken = "", .uid = "", .armed = false},
                       row{.name = "token without uid", .idToken = token, .uid = "", .armed = false},
                       row{.name = "uid without token", .idToken = "", .uid = uid, .armed = false},
                       row{.name = "armed, token without uid", .idToken = token, .uid = "", .armed = true}}) {
    recordingBridge::reset();
    testing::signInAs(state, r.idToken, r.uid);
    testing::setArmed(state, r.armed);
    state.markMotionReady();
    toggleArm(state, client);
    auto updates = recordingBridge::updates();
    ASSERT_EQ(updates.size(), 1u) << r.name;
    EXPECT_EQ(updates[0].message, "Sign in to continue") << r.name;
    EXPECT_EQ(updates[0].armed, r.armed) << r.name;
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(runningArmCountdowns(), 0u);
  EXPECT_FALSE(keepAwakeRuns());
  EXPECT_TRUE(logged().empty());
}

TEST_F(Arming, SensorNotReadyWritesNothing) {
  struct row {
    const char* motionError;
    const char* message;
  };
  for (const row& r :
       {row{.motionError = "", .message = "Starting motion sensor..."},
        row{.motionError = "no accelerometer found", .message = "Motion sensor unavailable"}}) {
    recordingBridge::reset();
    signIn(/*motionReady=*/false);
    state.markMotionFailed(r.motionError);
    toggleArm(state, client);
    auto updates = recordingBridge::updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].message, r.message);
    EXPECT_FALSE(updates[0].armed);
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(runningArmCountdowns(), 0u);
  EXPECT_FALSE(keepAwakeRuns());
  EXPECT_TRUE(logged().empty()) << "a refused arm logs nothing";
}

TEST_F(Arming, FailedArmChangesNothing) {
  signIn();
  server.on("PUT", armedPath(), fakeResponse{.status = 500, .body = "database down"});
  toggleArm(state, client);

  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(state.guard().armed);
  EXPECT_EQ(state.guard().countdownEnd, MonoTime{});
  EXPECT_FALSE(state.guardChanged.pending());
  EXPECT_EQ(runningArmCountdowns(), 0u);
  EXPECT_FALSE(keepAwakeRuns());
  EXPECT_TRUE(testing::readFile(keepAwakeCalls()).empty()) << "keep-awake was not even tried";
  EXPECT_EQ(logged(),
            std::vector<std::string>{"Arm failed: set armed failed: status=500 body=database down"});
  auto updates = recordingBridge::updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].message, "Temporary issue");
  EXPECT_FALSE(updates[0].armed);
}

TEST_F(Arming, ArmWritesArmedKeepsAwakeAndCountsDown) {
  signIn();
  const MonoTime armedAt = clock.monotonic();
  toggleArm(state, client);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].path, armedPath());
  EXPECT_EQ(requests[0].param("auth"), token);
  EXPECT_EQ(bodyOf(requests[0]), json(true));
  EXPECT_TRUE(state.guard().armed);
  EXPECT_EQ(state.guard().countdownEnd, armedAt + 5s);
  EXPECT_TRUE(state.guardChanged.take()) << "the motion monitor looks at once";
  EXPECT_TRUE(keepAwakeRuns());

  // The worker refreshes at once and the arm refreshes once more; both read "5s".
  ASSERT_TRUE(clock.waitForSleepers(1));
  auto first = recordingBridge::updates();
  ASSERT_EQ(first.size(), 2u);
  for (const auto& u : first) {
    EXPECT_TRUE(u.armed);
    EXPECT_EQ(u.message, "");
    EXPECT_EQ(u.armCountdown, "5s");
  }
  std::vector<std::string> countdown;
  for (int i = 0; i < 4; ++i) countdown.push_back(tick());
  countdown.push_back(tick(/*last=*/true));
  EXPECT_EQ(countdown, (std::vector<std::string>{"4s", "3s", "2s", "1s", ""}));
  EXPECT_TRUE(eventually([] { return runningArmCountdowns() == 0; }));
  EXPECT_TRUE(lastUpdate().armed) << "the countdown ends, protection stays";
}

TEST_F(Arming, WallClockStepsDoNotMoveTheCountdown) {
  signIn();
  toggleArm(state, client);
  ASSERT_TRUE(clock.waitForSleepers(1));
  std::vector<std::string> countdown;
  clock.stepWall(-1h);
  countdown.push_back(tick());
  clock.stepWall(3h);
  for (int i = 0; i < 3; ++i) countdown.push_back(tick());
  countdown.push_back(tick(/*last=*/true));
  EXPECT_EQ(countdown, (std::vector<std::string>{"4s", "3s", "2s", "1s", ""}));
  EXPECT_TRUE(eventually([] { return runningArmCountdowns() == 0; }));
}

TEST_F(Arming, ToggleDuringCountdownDisarmsAndEndsTheWorker) {
  signIn();
  toggleArm(state, client);
  ASSERT_TRUE(clock.waitForSleepers(1));
  ASSERT_EQ(tick(), "4s");

  toggleArm(state, client);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].path, recordPath());
  EXPECT_EQ(bodyOf(requests[1]), (json{{"armed", false}, {"alertPending", false}, {"alertPendingSetAt", 0}}));
  EXPECT_FALSE(lastUpdate().armed);
  EXPECT_EQ(deadline(), MonoTime{});
  EXPECT_TRUE(keepAwakeRuns()) << "a disarm made here leaves keep-awake on";

  EXPECT_EQ(tick(/*last=*/true), "");
  EXPECT_TRUE(eventually([] { return runningArmCountdowns() == 0; }));
}

TEST_F(Arming, RearmWithinOneSecondLeavesOnlyTheNewestCountdown) {
  signIn();
  toggleArm(state, client);  // deadline T+5 s, first tick at T+1 s
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(500ms);
  toggleArm(state, client);  // disarm
  toggleArm(state, client);  // deadline T+5.5 s, first tick at T+1.5 s
  ASSERT_TRUE(clock.waitForSleepers(2));
  EXPECT_EQ(runningArmCountdowns(), 2u);

  clock.advance(500ms);  // the first worker's tick: it sees the newer deadline and ends
  ASSERT_TRUE(eventually([] { return runningArmCountdowns() == 1; }));
  ASSERT_TRUE(clock.waitForSleepers(1));

  std::vector<std::string> countdown;
  for (int i = 0; i < 4; ++i) countdown.push_back(tick());
  countdown.push_back(tick(/*last=*/true));
  EXPECT_EQ(countdown, (std::vector<std::string>{"4s", "3s", "2s", "1s", ""}));
  EXPECT_TRUE(eventually([] { return runningArmCountdowns() == 0; }));
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(Arming, ThreePressesWhileTheFirstArmIsInFlightGiveOneDisarmAndOneDrop) {
  signIn();
  StopSignal answer;
  server.on("PUT", armedPath(), fakeResponse{.body = "true", .holdUntil = answer});
  appActions actions;
  publishAppActions(&actions);
  std::thread loop([&] { handleActions(state, client, actions); });

  PopoverAction(toggleArmCode);
  ASSERT_TRUE(server.waitForRequests(1)) << "the first arm's write is in flight";
  PopoverAction(toggleArmCode);  // waits in the slot
  PopoverAction(toggleArmCode);  // the slot is full: dropped
  EXPECT_TRUE(actions.pending(actionQueue::toggleArm));
  answer.close();
  ASSERT_TRUE(server.waitForRequests(2));
  ASSERT_TRUE(eventually([&] { return !actions.pending(actionQueue::toggleArm) && !lastUpdate().armed; }));

  ASSERT_TRUE(actions.offer(actionQueue::quit, {}));
  loop.join();
  publishAppActions(nullptr);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << "the third press was dropped";
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[1].method, "PATCH") << "the second press disarms";
  EXPECT_FALSE(state.guard().armed);
}

TEST_F(Arming, ASignOutDuringTheArmRequestLeavesTheEndedSessionDisarmed) {
  signIn();
  server.on("PUT", armedPath(),
            fakeResponse{.body = "true", .beforeAnswer = [&] { state.endSession(sessionEnd::signedOut); }});
  toggleArm(state, client);

  EXPECT_FALSE(state.guard().armed);
  EXPECT_EQ(state.guard().countdownEnd, MonoTime{});
  EXPECT_EQ(runningArmCountdowns(), 0u);
  EXPECT_FALSE(keepAwakeRuns());
  EXPECT_FALSE(lastUpdate().armed);
}

TEST_F(Arming, DisarmClearsThePendingAlertAndStopsTheSound) {
  signIn();
  StopSignal sound;
  testing::setArmed(state, true);
  testing::setAlertPending(state, true);
  {
    MutexLock lock(state.mu);
    state.alarmSound.track(sound);
  }
  toggleArm(state, client);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "armed and the alert are cleared with one request";
  EXPECT_EQ(bodyOf(requests[0]), (json{{"armed", false}, {"alertPending", false}, {"alertPendingSetAt", 0}}));
  EXPECT_TRUE(sound.closed());
  EXPECT_FALSE(state.guard().armed);
  EXPECT_FALSE(state.guard().alertPending);
  {
    MutexLock lock(state.mu);
    EXPECT_FALSE(state.alarmSound.tracked());
  }
  EXPECT_TRUE(state.guardChanged.take()) << "the motion monitor pauses the reader at once";
  auto u = lastUpdate();
  EXPECT_FALSE(u.armed);
  EXPECT_FALSE(u.alert);
  EXPECT_EQ(u.message, "");
}

TEST_F(Arming, FailedDisarmLeavesTheAlarmPlaying) {
  signIn();
  server.on("PATCH", recordPath(), fakeResponse{.status = 503, .body = "unavailable"});
  StopSignal sound;
  const MonoTime until = clock.monotonic() + 3s;
  testing::setArmed(state, true, 3s);
  testing::setAlertPending(state, true);
  {
    MutexLock lock(state.mu);
    state.alarmSound.track(sound);
  }
  toggleArm(state, client);

  EXPECT_FALSE(sound.closed());
  EXPECT_TRUE(state.guard().armed);
  EXPECT_TRUE(state.guard().alertPending);
  EXPECT_EQ(state.guard().countdownEnd, until);
  {
    MutexLock lock(state.mu);
    EXPECT_TRUE(state.alarmSound.tracked());
  }
  EXPECT_EQ(logged(), std::vector<std::string>{"Disarm failed: disarm failed: status=503 body=unavailable"});
  auto u = lastUpdate();
  EXPECT_EQ(u.message, "Temporary issue");
  EXPECT_TRUE(u.armed);
  EXPECT_TRUE(u.alert);
}

}  // namespace
}  // namespace qv
