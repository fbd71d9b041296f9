/*
 * Tests appState's session, guard and settings bookkeeping with a fake clock. The fixture leaves
 * the state signed in on this device, armed with a 5 s countdown, an alert pending and sensitivity
 * high, and keeps the sign-in generation. Tests then end the session, merge remote records tagged
 * with a generation, or race a reader thread against merges. An arm or merge tied to an ended
 * generation changes nothing.
 */
#include "app/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/state_setup.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class State : public ::testing::Test {
 protected:
  State() {
    state.setDevice("this-device", "Owner's laptop");
    generation = testing::signInAs(state, "id-1", "uid-1", "refresh-1", "owner@example.com");
    // Naming this device as the active one keeps the session alive; a merge naming another machine
    // would end it.
    state.mergeRemote({.activeMacDeviceID = "this-device"});
    testing::setArmed(state, true, 5s);
    testing::setAlertPending(state, true);
    state.setSetting({.sensitivity = "high"});
  }

  FakeClock clock;
  // The state reads time from the fake clock, so countdowns move only when a test advances it.
  appState state{clock};
  // The generation returned by the last sign-in; ending the session must raise the state's
  // generation above it.
  uint64_t generation = 0;
};

// The two ways a session ends differ only in the device the record names.
TEST_F(State, SignOutAndSessionMovedClearTheSameAndDifferInTheDevice) {
  struct row {
    const char* name;
    sessionEnd reason;
    std::string activeMacDeviceID;
  };
  for (const row& r :
       {row{.name = "signed out", .reason = sessionEnd::signedOut, .activeMacDeviceID = ""},
        row{.name = "moved", .reason = sessionEnd::movedElsewhere, .activeMacDeviceID = "other"}}) {
    SCOPED_TRACE(r.name);
    // Each row signs in afresh, because the previous row ended the session.
    generation = testing::signInAs(state, "id-1", "uid-1", "refresh-1", "owner@example.com");
    testing::setArmed(state, true, 5s);
    testing::setAlertPending(state, true);
    if (r.reason == sessionEnd::movedElsewhere) {
      // The move arrives as a merge naming the other machine: it ends the session itself.
      const mergeOutcome out = state.mergeRemote({.activeMacDeviceID = "other"});
      EXPECT_TRUE(out.sessionMoved);
    } else {
      // Points the record back at this device, so the endSession below is the only thing ending
      // the session.
      state.mergeRemote({.activeMacDeviceID = "this-device"});
      state.endSession(r.reason);
    }
    const stateSnapshot s = state.snapshot();
    EXPECT_FALSE(s.session.signedIn());
    // Concatenating the four fields checks that all of them are empty in one comparison.
    EXPECT_EQ(s.session.idToken + s.session.refreshToken + s.session.uid + s.session.email, "");
    EXPECT_GT(s.session.generation, generation);
    EXPECT_FALSE(s.guard.armed);
    EXPECT_FALSE(s.guard.alertPending);
    // A default MonoTime means no countdown is set.
    EXPECT_EQ(s.guard.countdownEnd, MonoTime{});
    EXPECT_EQ(s.session.activeMacDeviceID, r.activeMacDeviceID);
    EXPECT_EQ(s.session.deviceID, "this-device") << "this machine stays itself";
    EXPECT_EQ(s.settings.sensitivity, "high") << "settings stay";
    EXPECT_TRUE(state.sessionChanged.take());
    EXPECT_TRUE(state.guardChanged.take());
  }
}

TEST_F(State, AnArmForASessionThatHasEndedArmsNothing) {
  testing::setArmed(state, false);
  state.endSession(sessionEnd::signedOut);
  // Drains the flags raised by the sign-out, so the pending check below reflects only the
  // markArmed call.
  testing::takeWakeups(state);
  // generation belongs to the ended session, so the arm is refused.
  EXPECT_FALSE(state.markArmed(generation, 5s));
  EXPECT_FALSE(state.guard().armed);
  EXPECT_FALSE(state.guardChanged.pending()) << "nothing changed";
}

TEST_F(State, AMergeIsDroppedOnceItsSessionHasEnded) {
  const uint64_t ended = generation;
  testing::signInAs(state, "id-2", "uid-2");
  // The merge is tagged with the first sign-in's generation, which the second sign-in has
  // superseded.
  const mergeOutcome out = state.mergeRemote({.sensitivity = "low"}, {.openedFor = ended});
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(state.settings().sensitivity, "high");
  EXPECT_FALSE(state.guardChanged.pending());
}

TEST_F(State, ARemoteArmStartsItsCountdownInTheSameStep) {
  testing::setArmed(state, false);
  clock.advance(10s);  // the earlier countdown is long over
  // The end is computed inside the merge from the current monotonic time plus the given 5 s.
  const mergeOutcome out = state.mergeRemote({.armed = true}, {.armCountdown = 5s});
  EXPECT_TRUE(out.remoteArm);
  ASSERT_TRUE(out.countdownEnd);
  EXPECT_EQ(*out.countdownEnd, clock.monotonic() + 5s);
  EXPECT_EQ(state.guard().countdownEnd, *out.countdownEnd);
  EXPECT_TRUE(state.guardChanged.take());
}

// A reader on another thread never sees the moved session armed: the merge that names
// the other machine clears it in the same hold of the lock.
TEST_F(State, NoReaderSeesAMovedSessionArmed) {
  testing::setArmed(state, false);
  std::atomic<bool> done{false};
  std::atomic<int> armedWhileMoved{0};
  // Spins taking snapshots until the writer finishes; any snapshot that pairs armed with the other
  // device counts as a violation.
  std::thread reader([&] {
    while (!done) {
      const stateSnapshot s = state.snapshot();
      if (s.guard.armed && s.session.activeMacDeviceID == "other") ++armedWhileMoved;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Signs in again, because the previous round's move ended the session.
    testing::signInAs(state, "id-1", "uid-1");
    // Arms and moves in one merge; the move must win.
    state.mergeRemote({.armed = true, .activeMacDeviceID = "other"});
    // Points the record back at this device before the next round.
    state.mergeRemote({.activeMacDeviceID = "this-device"});
  }
  done = true;
  reader.join();
  EXPECT_EQ(armedWhileMoved.load(), 0);
}

}  // namespace
}  // namespace qv
