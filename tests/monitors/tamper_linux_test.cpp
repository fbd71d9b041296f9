// The tamper path from the system bus to the alarm: python3-dbusmock's UPower and logind
// on a private bus, this OS's tamper source and delay lock, the inbox and the alarm
// sequence, in virtual time. The backend, the sound and the log are recorded.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitors/alarm_sequence.h"
#include "monitors/tamper_inbox.h"
#include "support/eventually.h"
#include "support/fake_logind.h"
#include "support/state_setup.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Records what the sequence does; the delay lock is the real one. Writing the alert
// also notes how many locks logind holds at that moment.
class busHooks final : public motionHooks {
 public:
  explicit busHooks(testing::fakeLogind& logind) : logind_(logind) {}

  Result<alertState> getAlertState(const std::string&, const std::string&) override { return alertState{}; }
  // Records the number of locks logind holds at the moment of the write, so a test can check that
  // the delay lock is still held while the alert is written.
  Error setAlertPending(const std::string&, const std::string&, bool pending) override {
    add(std::string(pending ? "set true" : "set false") +
        " (locks held: " + std::to_string(logind_.inhibitors().size()) + ")");
    return {};
  }
  // Returns true, as if the sound had started.
  bool startLoopingAlertSound(const std::string& sound) override {
    add("sound " + sound);
    return true;
  }
  void log(std::string_view line) override { add("log " + std::string(line)); }
  void refreshPanel(std::string_view) override {}
  Error setLastTamper(const std::string&, const std::string&, tamperKind kind, WallTime) override {
    add("lastTamper " + std::string(tamperRecordKind(kind)));
    return {};
  }
  // Taking the lock goes straight to the platform lock and is not recorded; releasing is recorded
  // first.
  Error takeSleepDelayLock() override { return lock_->take(); }
  void releaseSleepDelayLock() override {
    add("release");
    lock_->release();
  }

  // Takes what was recorded so far.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu_);
    // Taking empties the list, so each call returns only what happened since the one before.
    return std::exchange(events_, {});
  }
  // Public so the inbox's log callback writes into the same list, which keeps log lines in order
  // with hook calls.
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(e));
  }

 private:
  testing::fakeLogind& logind_;
  std::unique_ptr<sleepDelayLock> lock_ = newPlatformSleepDelayLock();
  std::mutex mu_;
  std::vector<std::string> events_;
};

class TamperOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips when the fake logind cannot run, giving its reason.
    if (!logind.unavailable().empty()) GTEST_SKIP() << logind.unavailable();
    testing::signInAs(state, "tok", "uid-1");
    // The 5 s delay and the bell sound show up later as "waiting 5 sec" and "sound bell".
    state.setSetting({.notificationDelaySeconds = 5, .notificationSound = "bell"});
  }

  void startSource() {
    source->start(inbox);
    // Listening once a wake-up comes through.
    ASSERT_TRUE(eventually([this] {
      // The wake-up is emitted again on each try until the inbox reports a resume, which proves
      // the source is subscribed; then a short wait and one take drop any late events.
      logind.emitPrepareFor("PrepareForSleep", false);
      std::this_thread::sleep_for(20ms);
      return inbox.take().resumed;
    })) << "the source never reported a wake-up";
    std::this_thread::sleep_for(50ms);
    inbox.take();
  }

  // What the source reports after `action`: waits for `count` events.
  tamperReports reportsAfter(const std::function<void()>& action, size_t count = 1) {
    action();
    tamperReports got;
    EXPECT_TRUE(eventually([&] {
      tamperReports more = inbox.take();
      // Kinds are gathered across takes because events can arrive over several takes.
      got.kinds.insert(got.kinds.end(), more.kinds.begin(), more.kinds.end());
      return got.kinds.size() >= count;
    })) << "the source reported nothing";
    return got;
  }

  void setArmed(bool armed) { testing::setArmed(state, armed); }

  testing::fakeLogind logind;
  FakeClock clock;
  appState state{clock};
  busHooks hooks{logind};
  tamperInbox inbox{state.guardChanged,
                    [this](std::string_view line) { hooks.add("log " + std::string(line)); }};
  alarmSequence sequence{state, hooks};
  std::unique_ptr<tamperEventSource> source = newPlatformTamperEventSource(clock);
};

TEST_F(TamperOnTheBus, LidAndChargerWhileArmedRaiseTheAlertAfterTheDelay) {
  if (std::string why = logind.startUPower(); !why.empty()) GTEST_SKIP() << why;
  startSource();

  // Disarmed: nothing, and no lock.
  sequence.pass({}, reportsAfter([&] { logind.setUPower("LidIsClosed", true); }));
  EXPECT_EQ(hooks.take(), std::vector<std::string>{});
  EXPECT_EQ(logind.inhibitors(), std::vector<std::string>{});
  // Resets the lid so that the loop's first set to true is a change.
  logind.setUPower("LidIsClosed", false);

  struct row {
    const char* property;
    tamperKind kind;
  };
  for (const row& r :
       {row{"LidIsClosed", tamperKind::lidClosed}, row{"OnBattery", tamperKind::chargerUnplugged}}) {
    SCOPED_TRACE(r.property);
    setArmed(true);
    // A pass right after arming takes the delay lock, which shows on the bus as one inhibitor.
    sequence.pass({}, {});
    EXPECT_EQ(logind.inhibitors(), std::vector<std::string>{"sleep:shutdown Quivvel delay"});

    sequence.pass({}, reportsAfter([&] { logind.setUPower(r.property, true); }));
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"log " + std::string(tamperLogLine(r.kind)),
                                                      "lastTamper " + std::string(tamperRecordKind(r.kind)),
                                                      "log motion detected, waiting 5 sec before alert"}));
    // Undoing it does not call the alarm off.
    logind.setUPower(r.property, false);
    // Advancing by the full 5 s delay lets the next pass raise the alert while the lock is still
    // held.
    clock.advance(5s);
    sequence.pass({}, inbox.take());
    EXPECT_EQ(hooks.take(), (std::vector<std::string>{"set true (locks held: 1)", "sound bell"}));

    setArmed(false);
    sequence.pass({}, {});
    EXPECT_EQ(hooks.take(), std::vector<std::string>{"release"});
    // The inhibitor leaves the bus some time after release, hence the wait.
    ASSERT_TRUE(eventually([&] { return logind.inhibitors().empty(); })) << "the lock outlived the disarm";
  }

  // Two events within the delay: one alert.
  setArmed(true);
  sequence.pass({}, {});
  sequence.pass({}, reportsAfter(
                        [&] {
                          logind.setUPower("LidIsClosed", true);
                          logind.setUPower("OnBattery", true);
                        },
                        2));
  clock.advance(5s);
  // The second event within the delay is logged and recorded but starts no second wait, so there
  // is one alert.
  sequence.pass({}, inbox.take());
  EXPECT_EQ(hooks.take(),
            (std::vector<std::string>{"log tamper: lid closed", "lastTamper lidClosed",
                                      "log motion detected, waiting 5 sec before alert",
                                      "log tamper: charger unplugged", "lastTamper chargerUnplugged",
                                      "set true (locks held: 1)", "sound bell"}));
}

TEST_F(TamperOnTheBus, ShutdownWaitsForTheAlertThenTheLockGoes) {
  if (std::string why = logind.startUPower(); !why.empty()) GTEST_SKIP() << why;
  startSource();
  setArmed(true);
  sequence.pass({}, {});
  ASSERT_EQ(logind.inhibitors(), std::vector<std::string>{"sleep:shutdown Quivvel delay"});

  sequence.pass({}, reportsAfter([&] { logind.emitPrepareFor("PrepareForShutdown", true); }));
  // A shutdown skips the delay: the alert and sound come first, then lastTamper, then the lock is
  // released so the shutdown can go on.
  EXPECT_EQ(hooks.take(),
            (std::vector<std::string>{"log tamper: shutdown requested", "set true (locks held: 1)",
                                      "sound bell", "lastTamper shutdownRequested", "release"}));
  ASSERT_TRUE(eventually([&] { return logind.inhibitors().empty(); })) << "the lock was kept after the alert";

  // A sleep that ends: the lock comes back while still armed.
  setArmed(false);
  // Disarming and arming again takes the lock back before the sleep test.
  sequence.pass({}, {});
  setArmed(true);
  sequence.pass({}, {});
  sequence.pass({}, reportsAfter([&] { logind.emitPrepareFor("PrepareForSleep", true); }));
  EXPECT_EQ(hooks.take(), (std::vector<std::string>{"log tamper: sleep requested", "set true (locks held: 1)",
                                                    "sound bell", "lastTamper sleepRequested", "release"}));
  logind.emitPrepareFor("PrepareForSleep", false);
  ASSERT_TRUE(eventually([&] {
    tamperReports r = inbox.take();
    // Passing the resume report to the sequence takes the lock again while still armed.
    if (r.resumed) sequence.pass({}, r);
    return logind.inhibitors().size() == 1;
  })) << "no lock after the wake-up";
}

TEST_F(TamperOnTheBus, AMissingUPowerIsOneLogLine) {
  startSource();
  setArmed(true);
  // No UPower is started, so the source logs its absence once; three 10 s steps do not repeat it.
  sequence.pass({}, {});
  // Whatever happens meanwhile, the notice is not repeated.
  for (int i = 0; i < 3; ++i) {
    clock.advance(10s);
    sequence.pass({}, inbox.take());
  }
  EXPECT_EQ(hooks.take(),
            std::vector<std::string>{
                "log tamper: UPower is not on the system bus; lid and charger events will not be seen"});
}

}  // namespace
}  // namespace qv
