#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/protection_fixture.h"
#include "host/logind_screen_lock.h"
#include "monitors/lock_monitor.h"
#include "support/fake_logind.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::fakeResponse;
using testing::runningArmCountdowns;

// Exact log lines the monitor writes; steps compare against them verbatim.
const std::string lockedTrigger = "screen locked; auto-arm trigger";
const std::string retrying = "screen still locked and disarmed; retrying auto-arm";
const std::string suppressing = "manual/remote disarm while locked; suppressing auto-arm until unlock";
const std::string unlockedTrigger = "screen unlocked; auto-disarm trigger";

// One tick of a script: the screen's lock state and the shared state change first, then
// `after` passes (a tick's 5 s unless said otherwise) and the monitor ticks. The tick must log exactly `log`,
// send exactly `backend` ("arm", "disarm") and leave `armed` as given.
struct step {
  const char* what;
  // Unset leaves the fake session's lock hint as it was.
  std::optional<bool> lock;
  std::function<void(appState&)> change;
  std::vector<std::string> log;
  std::vector<std::string> backend;
  bool armed = false;
  // One lock-read interval by default; the retry test shortens it to show that a try is skipped
  // before 5 s.
  std::chrono::milliseconds after = lockReadInterval;
};

void remoteDisarm(appState& s) { testing::setArmed(s, false); }
void remoteArm(appState& s) { testing::setArmed(s, true); }

// A signed-in state, a backend that accepts every write, and the screen's lock state in
// a fake logind read through the real reader. Time is virtual and moves by itself when
// the monitor pauses.
class LockMonitor : public testing::protectionTest {
 protected:
  // Session c1 is also the answer to the reader's by-PID lookup. Auto-advance lets the monitor's
  // pauses pass without the test stepping the clock.
  void SetUp() override {
    if (!logind.unavailable().empty()) GTEST_SKIP() << logind.unavailable();
    session = logind.addSession("c1");
    logind.answerSessionByPID(session);
    clock.setAutoAdvance(true);
    signIn();
  }

  void setAutoArm(bool on) { state.setSetting({.autoArmOnLock = on}); }
  bool armed() { return state.guard().armed; }

  // What the backend was asked since request number `from`.
  std::vector<std::string> backendCallsSince(size_t from) const {
    std::vector<std::string> out;
    auto all = server.requests();
    for (size_t i = from; i < all.size(); ++i) {
      const auto& r = all[i];
      if (r.method == "PUT" && r.path == armedPath() && r.body == "true") {
        out.push_back("arm");
      } else if (r.method == "PATCH" && r.path == recordPath() &&
                 bodyOf(r) ==
                     nlohmann::json{{"armed", false}, {"alertPending", false}, {"alertPendingSetAt", 0}}) {
        out.push_back("disarm");
      } else {
        out.push_back(r.method + " " + r.path + " " + r.body);
      }
    }
    return out;
  }

  // Kept optional so a test can set the lock state before the monitor exists, as
  // StartingLockedArmsOnTheFirstTick does.
  void start() { monitor.emplace(state, client, reader); }

  void run(const std::vector<step>& steps) {
    if (!monitor) start();
    for (const step& st : steps) {
      SCOPED_TRACE(st.what);
      if (st.lock) logind.setLockedHint(session, *st.lock);
      if (st.change) st.change(state);
      // Counts are taken after the step's changes, so only output from the tick itself is
      // compared.
      const size_t logSeen = logged().size();
      const size_t requestsSeen = server.requestCount();
      clock.advance(st.after);
      monitor->tick(clock.monotonic());
      auto lines = logged();
      EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(logSeen), lines.end()),
                st.log);
      EXPECT_EQ(backendCallsSince(requestsSeen), st.backend);
      EXPECT_EQ(armed(), st.armed);
    }
  }

  testing::fakeLogind logind;
  std::string session;
  // Reader built with a log callback that drops its lines.
  logindScreenLockReader reader{[](std::string_view) {}};
  std::optional<lockMonitor> monitor;
};

// With auto-arm off, locking sends nothing, yet an unlock still disarms an arm made from the
// panel.
TEST_F(LockMonitor, AutoArmOffLockDoesNothingButUnlockStillDisarms) {
  run({
      {.what = "unlocked"},
      {.what = "locks", .lock = true},
      {.what = "armed from the panel while locked", .change = remoteArm, .armed = true},
      {.what = "unlocks", .lock = false, .log = {unlockedTrigger}, .backend = {"disarm"}},
  });
}

// alertPending starts true so the last check shows that the unlock disarm clears it. The time
// check shows the arm cost one tick plus autoArmPause, with no arm countdown started.
TEST_F(LockMonitor, LockArmsWithinOneTickAndUnlockDisarms) {
  setAutoArm(true);
  testing::setAlertPending(state, true);
  run({{.what = "unlocked"}});
  const MonoTime before = clock.monotonic();
  testing::recordingBridge::reset();
  run({
      {.what = "locks", .lock = true, .log = {lockedTrigger}, .backend = {"arm"}, .armed = true},
  });
  // The panel shows the arm itself: the listener's echo may find nothing changed.
  ASSERT_FALSE(testing::recordingBridge::updates().empty());
  EXPECT_TRUE(testing::recordingBridge::updates().back().armed);
  // The tick, then the pause before the backend call; no countdown for an auto-arm.
  EXPECT_EQ(clock.monotonic() - before, lockReadInterval + autoArmPause);
  EXPECT_TRUE(keepAwakeRuns());
  EXPECT_EQ(runningArmCountdowns(), 0u);
  EXPECT_EQ(state.guard().countdownEnd, MonoTime{});
  testing::recordingBridge::reset();
  run({
      {.what = "stays locked and armed", .armed = true},
      {.what = "unlocks", .lock = false, .log = {unlockedTrigger}, .backend = {"disarm"}},
      {.what = "stays unlocked"},
  });
  ASSERT_FALSE(testing::recordingBridge::updates().empty());
  EXPECT_FALSE(testing::recordingBridge::updates().back().armed);
  EXPECT_FALSE(state.guard().alertPending);
}

// Already locked when the monitor starts: the first tick logs the retry line, not the lock
// trigger, and still arms.
TEST_F(LockMonitor, StartingLockedArmsOnTheFirstTick) {
  setAutoArm(true);
  logind.setLockedHint(session, true);
  start();
  run({{.what = "first tick", .log = {retrying}, .backend = {"arm"}, .armed = true}});
}

// The disarm from the phone is held off for the rest of the lock. The unlock sends nothing because
// the guard is already disarmed, and only a new lock arms again.
TEST_F(LockMonitor, ADisarmWhileLockedHoldsAutoArmOffUntilUnlockAndANewLock) {
  setAutoArm(true);
  run({
      {.what = "locks", .lock = true, .log = {lockedTrigger}, .backend = {"arm"}, .armed = true},
      {.what = "the monitor sees it armed", .armed = true},
      {.what = "disarmed from the phone", .change = remoteDisarm, .log = {suppressing}},
      {.what = "still locked: held off"},
      {.what = "still locked: still held off"},
      {.what = "unlocks: nothing to disarm", .lock = false},
      {.what = "locks again", .lock = true, .log = {lockedTrigger}, .backend = {"arm"}, .armed = true},
  });
}

// The disarm lands before any tick has seen the arm, so it counts as a failed arm and is retried,
// not held off.
TEST_F(LockMonitor, ADisarmBeforeTheMonitorSawTheArmIsNotHeldOff) {
  setAutoArm(true);
  run({
      {.what = "locks", .lock = true, .log = {lockedTrigger}, .backend = {"arm"}, .armed = true},
      {.what = "disarmed before the next tick",
       .change = remoteDisarm,
       .log = {retrying},
       .backend = {"arm"},
       .armed = true},
  });
}

// An empty uid counts as signed out: the lock brings no arm until a full sign-in.
TEST_F(LockMonitor, SigningInWhileLockedArmsAtTheNextTick) {
  setAutoArm(true);
  testing::signInAs(state, token, "");
  run({
      {.what = "locks while signed out", .lock = true},
      {.what = "signs in",
       .change = [](appState& s) { testing::signInAs(s, token, uid); },
       .log = {retrying},
       .backend = {"arm"},
       .armed = true},
  });
}

// Both backend writes answer 503. A failed arm is retried only 5 s after the last try: 2 s later
// nothing, 2 s + 3 s later a try.
TEST_F(LockMonitor, BackendFailures) {
  setAutoArm(true);
  server.on("PUT", armedPath(), fakeResponse{.status = 503, .body = "busy"});
  server.on("PATCH", recordPath(), fakeResponse{.status = 503, .body = "busy"});
  start();
  const std::string armFailed = "auto-arm on lock failed: set armed failed: status=503 body=busy";
  run({
      {.what = "locks", .lock = true, .log = {lockedTrigger, armFailed}, .backend = {"arm"}},
      {.what = "a tick 2 s later does not try", .after = 2s},
      {.what = "5 s after the last try it does",
       .log = {retrying, armFailed},
       .backend = {"arm"},
       .after = 3s},
  });
  EXPECT_FALSE(keepAwakeRuns());

  // Arming now succeeds while disarm still fails: the refused unlock disarm leaves the guard armed
  // and is not retried on the next tick.
  server.on("PUT", armedPath(), fakeResponse{.body = "true"});
  run({
      {.what = "arms", .log = {retrying}, .backend = {"arm"}, .armed = true},
      {.what = "unlocks, disarm refused",
       .lock = false,
       .log = {unlockedTrigger, "auto-disarm on unlock failed: disarm failed: status=503 body=busy"},
       .backend = {"disarm"},
       .armed = true},
      {.what = "the unlock has passed: no new try", .armed = true},
  });
}

// With no session, every tick logs the read failure and keeps the guard armed. When the session
// comes back still locked, nothing changed from the last good read, so no trigger follows.
TEST_F(LockMonitor, LosingTheSessionWhileLockedIsAReadFailureNotAnUnlock) {
  setAutoArm(true);
  run({{.what = "locks", .lock = true, .log = {lockedTrigger}, .backend = {"arm"}, .armed = true}});
  logind.answerSessionByPID("");
  const std::string noSession =
      "lock-state read failed: no logind session found: this process has none and user " +
      std::to_string(::getuid()) + " has no display session";
  run({
      {.what = "session gone", .log = {noSession}, .armed = true},
      {.what = "still gone", .log = {noSession}, .armed = true},
  });
  // Back, still locked: compared with the last good read, nothing changed.
  logind.answerSessionByPID(session);
  run({{.what = "session back", .armed = true}});
}

// The worker itself, on a clock that moves only when the test says so, reading through a
// stand-in ioreg that fails every time: only log lines, on the 5 s tick.
TEST(LockMonitorWorker, AReadFailingEveryTickOnlyLogs) {
  testing::tempDir logDir;
  // Points TMPDIR at the temp folder so quivvel.log is written where lines() reads it.
  testing::scopedEnv tmpdir{"TMPDIR", logDir.path().c_str()};
  testing::standinPath path;
  path.add("ioreg", "echo 'ioreg: cannot reach the registry' >&2\nexit 1");
  testing::fakeServer server;
  FakeClock clock;
  appState state{clock};
  testing::signInAs(state, "tok", "uid-1");
  state.setSetting({.autoArmOnLock = true});
  testing::setArmed(state, true);
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, 2s, clock};
  ioregScreenLockReader reader;
  StopSignal stop;
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(testing::readFile(logDir.file("quivvel.log")));
    // Drops the text before the first space of each log line and compares the rest.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  };

  std::thread worker([&] { runLockMonitor(state, client, {.reader = &reader, .stop = &stop}); });
  // The worker has made its first read and is sleeping before the test checks the log.
  ASSERT_TRUE(clock.waitForSleepers(1));
  std::vector<std::string> want = {"initial lock-state read failed: exit status 1"};
  EXPECT_EQ(lines(), want);
  // 4999 ms and then 1 ms put the first tick exactly 5 s after the start; later ticks follow every
  // 5 s.
  clock.advance(4999ms);
  for (int tick = 0; tick < 3; ++tick) {
    clock.advance(tick == 0 ? 1ms : 5s);
    want.push_back("lock-state read failed: exit status 1");
    EXPECT_TRUE(eventually([&] { return lines().size() >= want.size(); }));
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(lines(), want);
  }
  // Closing the stop signal and then moving the clock 5 s wakes the sleeping worker so join
  // returns.
  stop.close();
  clock.advance(5s);
  worker.join();
  // Only read failures happened: no backend call was made and the guard stays armed.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(state.guard().armed);
}

}  // namespace
}  // namespace qv
