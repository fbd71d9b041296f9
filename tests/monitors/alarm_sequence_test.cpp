/*
 * Drives alarmSequence through scripted poll passes: each step moves a fake clock, changes the
 * shared appState, feeds magnitude samples to pass(), then checks the exact outward calls and the
 * resulting phase. scriptedHooks turns every outward call into a string and answers backend reads
 * and writes from queues. With those queues a test can inject a pending alert, failed writes, or a
 * disarm that lands while alertPending=true is being written. The tests cover the arming edge, the
 * ignore window, per-sensitivity thresholds, the notification delay and its 20 s hold-off, stale
 * pending alerts past 300 s, and failure logging.
 */
#include "monitors/alarm_sequence.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>

#include "support/state_setup.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using phase = alarmSequence::phase;

// Records what the sequence does outside itself and answers from a script.
class scriptedHooks final : public motionHooks {
 public:
  // run() clears this before every pass, so each step compares only the calls made by its own
  // pass.
  std::vector<std::string> events;
  // getAlertState pops one reply per call, so tests queue exactly as many replies as reads they
  // expect.
  std::deque<Result<alertState>> alertReplies;  // empty: not pending
  std::deque<Error> setReplies;                 // empty: success
  // Runs inside the next write of alertPending=true, while the request is in flight.
  std::function<void()> whileRaising;
  // What startLoopingAlertSound answers: false when the guard was disarmed meanwhile.
  bool soundStarts = true;

  // With the harness sign-in, this line reads "get tok uid-1", which is the getCall constant
  // below.
  Result<alertState> getAlertState(const std::string& idToken, const std::string& uid) override {
    events.push_back("get " + idToken + " " + uid);
    if (alertReplies.empty()) return alertState{};
    auto r = alertReplies.front();
    alertReplies.pop_front();
    return r;
  }
  Error setAlertPending(const std::string&, const std::string&, bool pending) override {
    events.push_back(pending ? "set true" : "set false");
    // std::exchange empties whileRaising before calling it, so the injected action runs at most
    // once. It runs before this call takes its own reply, so a queue it fills is already read by
    // this same write.
    if (pending && whileRaising) std::exchange(whileRaising, nullptr)();
    if (setReplies.empty()) return {};
    Error e = setReplies.front();
    setReplies.pop_front();
    return e;
  }
  // Recorded whether or not it starts, so a refused start still shows as "sound <name>" before any
  // clearing write.
  bool startLoopingAlertSound(const std::string& sound) override {
    events.push_back("sound " + sound);
    return soundStarts;
  }
  void log(std::string_view line) override { events.push_back("log " + std::string(line)); }
  void refreshPanel(std::string_view message) override { events.push_back("panel " + std::string(message)); }
};

// A sample whose magnitude is m.
shm::Sample at(double m) { return shm::Sample{m, 0, 0}; }

// One poll pass of a script: first time moves, then the state changes, then the pass
// runs with these samples; the hooks must see exactly `events`, and the sequence ends
// in `want`.
struct step {
  // With the 10 ms default, steps that give no advance stay 10 ms apart, well inside every
  // hold-off or delay under test.
  std::chrono::milliseconds advance{10};
  // Runs after the clock moves and before the events are cleared, so hook calls it makes are not
  // counted for the step.
  std::function<void(appState&)> change;
  std::vector<double> magnitudes;
  std::vector<std::string> events;
  phase want;
};

void arm(appState& s) { testing::setArmed(s, true); }
void disarm(appState& s) { testing::setArmed(s, false); }
// A disarm from another worker, while the sequence holds no lock.
void disarmNow(appState& s) { testing::setArmed(s, false); }

struct harness {
  FakeClock clock;
  appState state{clock};
  scriptedHooks hooks;
  // Declared last, so it is destroyed before the state and hooks it was built on.
  std::unique_ptr<alarmSequence> seq;

  // delay becomes notificationDelaySeconds; the sound and sensitivity defaults are the ones most
  // tests expect in their log lines.
  harness(int64_t delay, std::string sound = "criticalAlarm", std::string sensitivity = "medium") {
    testing::signInAs(state, "tok", "uid-1");
    state.setSetting({.sensitivity = std::move(sensitivity),
                      .notificationDelaySeconds = delay,
                      .notificationSound = std::move(sound)});
    seq = std::make_unique<alarmSequence>(state, hooks);
  }

  // Each step is traced by its index, so a failing expectation names the pass it came from.
  void run(const std::vector<step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const step& st = steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      clock.advance(st.advance);
      if (st.change) st.change(state);
      hooks.events.clear();
      std::vector<shm::Sample> samples;
      for (double m : st.magnitudes) samples.push_back(at(m));
      // All of a step's samples go in one pass, so a trigger and later samples in the same pass
      // are judged together.
      seq->pass(samples);
      EXPECT_EQ(hooks.events, st.events);
      EXPECT_EQ(seq->currentPhase(), st.want);
    }
  }
};

// The log line for a 5 s delay; a delay of 7 also produces it.
const std::string waiting5 = "log motion detected, waiting 5 sec before alert";
const std::string getCall = "get tok uid-1";

// A backend reply that is pending and carries the time it was set.
alertState pendingSetAt(WallTime t) { return alertState{true, t}; }

TEST(AlarmSequence, ArmingEdgeSettlesThenWatches) {
  harness h(5);
  h.run({
      {.magnitudes = {1.0, 1.5}, .want = phase::idle},                // not armed: dropped
      {.change = arm, .magnitudes = {1.0}, .want = phase::watching},  // the first only sets the baseline
      {.magnitudes = {1.02, 1.04}, .want = phase::watching},          // small steps move the baseline
      {.magnitudes = {1.2}, .events = {getCall, waiting5}, .want = phase::waiting},
  });
}

// The pass that first sees the arm takes 1.0 as baseline and compares 1.5 against it within the
// same pass.
TEST(AlarmSequence, AtTheArmingEdgeTheSamePassAlreadyCompares) {
  harness h(5);
  h.run({{.change = arm, .magnitudes = {1.0, 1.5}, .events = {getCall, waiting5}, .want = phase::waiting}});
}

// An empty token or an empty uid keeps the sequence idle even with a 1.0 → 3.0 jump.
TEST(AlarmSequence, NotSignedInCountsAsNotArmed) {
  harness h(0);
  h.run({
      {.change =
           [](appState& s) {
             testing::signInAs(s, "", "uid-1");
             testing::setArmed(s, true);
           },
       .magnitudes = {1.0, 3.0},
       .want = phase::idle},
      {.change = [](appState& s) { testing::signInAs(s, "tok", ""); },
       .magnitudes = {1.0, 3.0},
       .want = phase::idle},
  });
}

TEST(AlarmSequence, IgnoreWindowOnlyMovesTheBaseline) {
  harness h(5);
  h.run({
      {.change = [](appState& s) { testing::setArmed(s, true, 5s); },
       .magnitudes = {1.0, 3.0},
       .want = phase::settling},
      {.advance = 4s, .magnitudes = {0.2, 0.5}, .want = phase::settling},
      // At the window's end the first comparison is with the last sample inside it.
      {.advance = 1s, .magnitudes = {0.52}, .want = phase::watching},
      {.magnitudes = {0.6}, .events = {getCall, waiting5}, .want = phase::waiting},
  });
}

// The window runs on monotonic time: after wall jumps of +1 h and −2 h, it still ends exactly 1 s
// + 4 s after arming.
TEST(AlarmSequence, WallClockStepsNeitherEndNorStretchTheIgnoreWindow) {
  harness h(5);
  h.run({
      {.change =
           [&h](appState& s) {
             testing::setArmed(s, true, 5s);
             h.clock.stepWall(1h);
           },
       .magnitudes = {1.0, 3.0},
       .want = phase::settling},
      {.advance = 1s,
       .change = [&h](appState&) { h.clock.stepWall(-2h); },
       .magnitudes = {1.0},
       .want = phase::settling},
      {.advance = 4s, .magnitudes = {1.02}, .want = phase::watching},
  });
}

// Each pair differs by exactly the threshold (no motion) or by it plus 1e-7 (motion): medium 0.05,
// low 0.1, high 0.02. An empty name and "HIGH" act like medium, so 1.0 → 1.03 is no motion for
// "HIGH". A drop of more than the threshold also counts.
TEST(AlarmSequence, ThresholdEqualityIsNotMotion) {
  struct row {
    const char* sensitivity;
    double from, to;
    bool motion;
  };
  const row rows[] = {
      {"medium", 0.05, 0.1, false},   {"medium", 1.0, 1.0500001, true}, {"low", 0.1, 0.2, false},
      {"low", 1.0, 1.1000001, true},  {"high", 0.02, 0.04, false},      {"high", 1.0, 1.0200001, true},
      {"", 0.05, 0.1, false},         {"", 1.0, 1.0500001, true},       {"HIGH", 1.0, 1.03, false},
      {"HIGH", 1.0, 1.0500001, true}, {"medium", 1.0, 0.9499999, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.sensitivity) + " " + std::to_string(r.from) + " -> " + std::to_string(r.to));
    // A fresh harness per row, so no baseline or phase carries between rows.
    harness h(5, "bell", r.sensitivity);
    std::vector<std::string> events;
    if (r.motion) events = {getCall, waiting5};
    h.run({{.change = arm,
            .magnitudes = {r.from, r.to},
            .events = events,
            .want = r.motion ? phase::waiting : phase::watching}});
  }
}

// With delay 0 the trigger writes and sounds in the same pass, with no waiting log. The backend
// reply in the last step was set 3 s earlier, far below the 300 s staleness limit, so nothing is
// cleared.
TEST(AlarmSequence, DelayZeroRaisesAtOnce) {
  harness h(0, "hallAlert");
  h.run({
      {.change = arm, .magnitudes = {1.0}, .want = phase::watching},
      {.magnitudes = {1.3}, .events = {getCall, "set true", "sound hallAlert"}, .want = phase::alerting},
      // Alerting: motion within 2 s does not even read the backend.
      {.advance = 1s, .magnitudes = {1.0, 1.3}, .want = phase::alerting},
      // After 2 s it does; still pending, so no new trigger.
      {.advance = 1500ms,
       .change = [&h](appState&) { h.hooks.alertReplies.push_back(pendingSetAt(h.clock.now() - 3s)); },
       .magnitudes = {1.0},
       .events = {getCall},
       .want = phase::alerting},
  });
}

// Timeline with trigger at T: a read at T+10 s keeps the delay; motion at T+20 s restarts it; T+30
// s passes quietly; T+39.99 s still waits; T+40 s, 30 s after the restart, raises. A pass with no
// samples reads nothing.
TEST(AlarmSequence, RetriggerHoldOffAndDelayRestart) {
  harness h(30);
  const std::string waiting30 = "log motion detected, waiting 30 sec before alert";
  h.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting30}, .want = phase::waiting},
      // 10 s later: the backend is read, but the hold-off keeps the delay running.
      {.advance = 10s, .magnitudes = {1.0}, .events = {getCall}, .want = phase::waiting},
      // 20 s after the trigger: the delay starts over from its full length.
      {.advance = 10s, .magnitudes = {1.3}, .events = {getCall, waiting30}, .want = phase::waiting},
      // The first delay would have ended now; the restarted one has not.
      {.advance = 10s, .magnitudes = {}, .want = phase::waiting},
      {.advance = 19990ms, .magnitudes = {}, .want = phase::waiting},
      {.advance = 10ms,
       .magnitudes = {},
       .events = {"set true", "sound criticalAlarm"},
       .want = phase::alerting},
  });
}

// An unknown sound name is raised as criticalAlarm.
TEST(AlarmSequence, SoundIsTheOneSetWhenTheAlertIsRaised) {
  harness h(7, "no-such-sound");  // a delay of 7 counts as 5
  h.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
      {.advance = 5s,
       .magnitudes = {},
       .events = {"set true", "sound criticalAlarm"},
       .want = phase::alerting},
  });
  // The sound is changed to "silent" during the delay, and that sound is the one played at expiry.
  harness h2(5, "bell");
  h2.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
      {.advance = 5s,
       .change = [](appState& s) { s.setSetting({.notificationSound = "silent"}); },
       .magnitudes = {},
       .events = {"set true", "sound silent"},
       .want = phase::alerting},
  });
}

// Trigger at T: motion at T+19 s only reads; motion at T+19.99 s does nothing; motion at exactly
// T+20 s restarts the delay and logs it again.
TEST(AlarmSequence, HoldOffLastsTwentySeconds) {
  harness h(60);
  const std::string waiting60 = "log motion detected, waiting 60 sec before alert";
  h.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting60}, .want = phase::waiting},
      {.advance = 19s, .magnitudes = {1.0}, .events = {getCall}, .want = phase::waiting},
      {.advance = 990ms, .magnitudes = {1.3}, .want = phase::waiting},
      {.advance = 10ms, .magnitudes = {1.0}, .events = {waiting60}, .want = phase::waiting},
  });
}

// A disarm that lands while alertPending=true is being written wins: no sound, and the
// flag just written is cleared again.
TEST(AlarmSequence, DisarmDuringTheAlertWriteWins) {
  // Logged after the set-false write that withdraws a raised alert.
  const std::string withdrawn = "log disarmed while the alert was raised; alertPending cleared";
  {
    // The disarm runs inside the set-true write at the delay's end: no sound, the flag is cleared,
    // and the phase is idle.
    SCOPED_TRACE("after the delay");
    harness h(5);
    h.run({
        {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
        {.advance = 5s,
         .change = [&h](appState&) { h.hooks.whileRaising = [&h] { disarmNow(h.state); }; },
         .magnitudes = {},
         .events = {"set true", "set false", withdrawn},
         .want = phase::idle},
    });
  }
  {
    // With delay 0 the pass ends in watching and only the next pass turns idle. The 1.0 after 1.3
    // in the same pass brings no second read or write.
    SCOPED_TRACE("delay 0");
    harness h(0);
    h.run({
        {.change = arm, .magnitudes = {1.0}, .want = phase::watching},
        {.change = [&h](appState&) { h.hooks.whileRaising = [&h] { disarmNow(h.state); }; },
         .magnitudes = {1.3, 1.0},
         .events = {getCall, "set true", "set false", withdrawn},
         .want = phase::watching},
        {.magnitudes = {1.3}, .want = phase::idle},
    });
  }
  {
    // Here the disarm shows only through startLoopingAlertSound returning false; the clearing
    // still follows the sound call.
    SCOPED_TRACE("disarmed just before the sound starts");
    harness h(0);
    h.hooks.soundStarts = false;
    h.run({
        {.change = arm, .magnitudes = {1.0}, .want = phase::watching},
        {.magnitudes = {1.3},
         .events = {getCall, "set true", "sound criticalAlarm", "set false", withdrawn},
         .want = phase::watching},
    });
  }
  {
    // setReplies is filled inside the set-true write, so that write takes Error() (success) and
    // the following set false takes "offline".
    SCOPED_TRACE("clearing fails");
    harness h(0);
    h.hooks.whileRaising = [&h] {
      disarmNow(h.state);
      h.hooks.setReplies = {Error(), Error::New("offline")};
    };
    h.run({
        {.change = arm, .magnitudes = {1.0}, .want = phase::watching},
        {.magnitudes = {1.3},
         .events = {getCall, "set true", "set false", "log clear alertPending after disarm failed: offline"},
         .want = phase::watching},
    });
  }
}

// A disarm during the delay ends it; 10 s later, past where it would have expired, nothing is
// raised.
TEST(AlarmSequence, DisarmStopsTheDelay) {
  harness h(5);
  h.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
      {.advance = 2s, .change = disarm, .magnitudes = {1.0, 3.0}, .want = phase::idle},
      {.advance = 10s, .magnitudes = {}, .want = phase::idle},
  });
  // An expiry in the very pass that first sees the disarm raises nothing either.
  harness h2(5);
  // The re-arm after that treats 1.0 as a new baseline, so no motion is seen.
  h2.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
      {.advance = 5s, .change = disarm, .magnitudes = {}, .want = phase::idle},
      {.advance = 1s, .change = arm, .magnitudes = {1.0}, .want = phase::watching},
  });
}

// Staleness is judged from setAt: set 299 s ago keeps alerting with only the read; set 301 s ago
// is cleared and the motion then starts a delay; set 400 s ago with a failing clear stays
// alerting.
TEST(AlarmSequence, PendingAlertFromTheBackend) {
  // Fresh: suppresses the trigger.
  harness fresh(0);
  fresh.hooks.alertReplies.push_back(pendingSetAt(fresh.clock.now() - 299s));
  fresh.run({{.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall}, .want = phase::alerting}});

  // Set 301 s ago: cleared, and the same motion triggers (20 s since the arming edge).
  harness stale(5);
  stale.hooks.alertReplies.push_back(pendingSetAt(stale.clock.now() - 301s));
  stale.run({{.change = arm,
              .magnitudes = {1.0, 1.3},
              .events = {getCall, "set false", "log auto-cleared stale alertPending", waiting5},
              .want = phase::waiting}});

  // Clearing fails: stays alerting.
  harness failing(5);
  failing.hooks.alertReplies.push_back(pendingSetAt(failing.clock.now() - 400s));
  failing.hooks.setReplies.push_back(Error::New("set alert pending failed: status=500 body=x"));
  failing.run({{.change = arm,
                .magnitudes = {1.0, 1.3},
                .events = {getCall, "set false",
                           "log auto-clear alertPending failed: set alert pending failed: status=500 body=x"},
                .want = phase::alerting}});
}

// Three reads, three queued replies with no setAt. The 300 s count starts at the first read: 297 s
// later it is still fresh, 3 s after that it is cleared and delay 0 raises at once.
TEST(AlarmSequence, PendingWithoutSetAtIsStale300sAfterFirstSight) {
  harness h(0);
  for (int i = 0; i < 3; ++i) h.hooks.alertReplies.push_back(alertState{true, std::nullopt});
  h.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall}, .want = phase::alerting},
      {.advance = 297s, .magnitudes = {1.0}, .events = {getCall}, .want = phase::alerting},
      {.advance = 3s,
       .magnitudes = {1.3},
       .events = {getCall, "set false", "log auto-cleared stale alertPending", "set true",
                  "sound criticalAlarm"},
       .want = phase::alerting},
  });
}

// alertReplies is empty here, so every read says not pending. The read at +3 s ends alerting;
// motion at +20 s from the trigger raises a new alert.
TEST(AlarmSequence, ClearedElsewhereAllowsANewAlert) {
  harness h(0, "bell");
  h.run({
      {.change = arm,
       .magnitudes = {1.0, 1.3},
       .events = {getCall, "set true", "sound bell"},
       .want = phase::alerting},
      // The owner cleared it: within the hold-off the backend read only ends alerting.
      {.advance = 3s, .magnitudes = {1.0}, .events = {getCall}, .want = phase::watching},
      {.advance = 17s,
       .magnitudes = {1.3},
       .events = {getCall, "set true", "sound bell"},
       .want = phase::alerting},
  });
}

// Three failure paths, each checked for its own log line and for the phase it leaves behind.
TEST(AlarmSequence, FailuresLogTheirLines) {
  const Error down = Error::New("get alert state: connection refused");
  // Reading the alert state fails: the motion is dropped and the next one reads again.
  harness read(0);
  // The first read fails: the motion is dropped, and the next motion (1.3 → 1.0) reads again and
  // raises.
  read.hooks.alertReplies.push_back(down);
  read.run({
      {.change = arm,
       .magnitudes = {1.0, 1.3},
       .events = {getCall, "log refresh alertPending failed: get alert state: connection refused"},
       .want = phase::watching},
      {.magnitudes = {1.0}, .events = {getCall, "set true", "sound criticalAlarm"}, .want = phase::alerting},
  });

  // Raising with delay 0 fails: no sound, the next motion tries again at once.
  harness raise(0);
  // The retry after a failed delay-0 raise shows no read, only the write.
  raise.hooks.setReplies.push_back(Error::New("set alert pending: timeout"));
  raise.run({
      {.change = arm,
       .magnitudes = {1.0, 1.3},
       .events = {getCall, "set true", "log set alertPending=true failed: set alert pending: timeout"},
       .want = phase::watching},
      {.magnitudes = {1.0}, .events = {"set true", "sound criticalAlarm"}, .want = phase::alerting},
  });

  // Raising at the delay's end fails: no sound, no restart; motion 20 s after the trigger
  // can start a new delay.
  harness expiry(5);
  // Trigger at T: the write fails at T+5 s; motion at T+15 s only reads; motion at T+20 s starts a
  // new delay.
  expiry.hooks.setReplies.push_back(Error::New("set alert pending: timeout"));
  expiry.run({
      {.change = arm, .magnitudes = {1.0, 1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
      {.advance = 5s,
       .magnitudes = {},
       .events = {"set true", "log set alertPending after delay failed: set alert pending: timeout"},
       .want = phase::watching},
      {.advance = 10s, .magnitudes = {1.0}, .events = {getCall}, .want = phase::watching},
      {.advance = 5s, .magnitudes = {1.3}, .events = {getCall, waiting5}, .want = phase::waiting},
  });
}

// A pass with no samples leaves the earlier error in place. One sample, even while not armed,
// marks the motion sensor ready and clears the error.
TEST(AlarmSequence, ReadinessFollowsSamplesWhateverTheArming) {
  harness h(5);
  h.state.markMotionFailed("sensor run error: earlier");
  h.run({{.magnitudes = {}, .want = phase::idle}});
  EXPECT_FALSE(h.state.guard().motionReady);
  EXPECT_EQ(h.state.guard().motionError, "sensor run error: earlier");
  h.run({{.magnitudes = {1.0}, .want = phase::idle}});
  EXPECT_TRUE(h.state.guard().motionReady);
  EXPECT_EQ(h.state.guard().motionError, "");
}

}  // namespace
}  // namespace qv
