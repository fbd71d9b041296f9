#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/tamper_events.h"
#include "support/eventually.h"
#include "support/fake_logind.h"

namespace qv {
namespace {

using testing::eventually;

// What the source delivers, in order, as "lidClosed", "resumed" or "notice: ...".
class recordingListener final : public tamperListener {
 public:
  void tamper(tamperKind kind) override { add(std::string(tamperRecordKind(kind))); }
  void resumed() override { add("resumed"); }
  void notice(std::string_view line) override { add("notice: " + std::string(line)); }

  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.clear();
  }
  bool has(const std::string& event) {
    auto s = seen();
    return std::find(s.begin(), s.end(), event) != s.end();
  }

 private:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(std::move(event));
  }
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class TamperSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!logind.unavailable().empty()) GTEST_SKIP() << logind.unavailable();
  }

  // The source subscribes on its own thread: a wake-up it reports shows it listens.
  void startAndWaitUntilListening() {
    source->start(listener);
    ASSERT_TRUE(eventually([this] {
      logind.emitPrepareFor("PrepareForSleep", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return listener.has("resumed");
    })) << "the source never reported a wake-up";
    // Wake-ups emitted before it listened may still be on their way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.clear();
  }

  // Each step's action and the one event it must bring.
  void expectNext(const std::function<void()>& action, const std::string& event) {
    SCOPED_TRACE(event);
    const size_t before = listener.seen().size();
    action();
    ASSERT_TRUE(eventually([&] { return listener.seen().size() > before; })) << "no event for " << event;
    EXPECT_EQ(listener.seen().back(), event);
  }

  testing::fakeLogind logind;
  recordingListener listener;
  FakeClock clock;
  std::unique_ptr<tamperEventSource> source = newPlatformTamperEventSource(clock);
};

TEST_F(TamperSource, ReportsEachEdgeAndNothingForTheWayBack) {
  if (std::string why = logind.startUPower(); !why.empty()) GTEST_SKIP() << why;
  startAndWaitUntilListening();

  expectNext([&] { logind.setUPower("LidIsClosed", true); }, "lidClosed");
  // Opening the lid and leaving mains power: only the second is an event.
  expectNext(
      [&] {
        logind.setUPower("LidIsClosed", false);
        logind.setUPower("OnBattery", true);
      },
      "chargerUnplugged");
  expectNext(
      [&] {
        logind.setUPower("OnBattery", false);
        logind.setUPower("LidIsClosed", true);
      },
      "lidClosed");
  expectNext([&] { logind.emitPrepareFor("PrepareForSleep", true); }, "sleepRequested");
  expectNext([&] { logind.emitPrepareFor("PrepareForSleep", false); }, "resumed");
  expectNext([&] { logind.emitPrepareFor("PrepareForShutdown", true); }, "shutdownRequested");
  EXPECT_EQ(listener.seen(), (std::vector<std::string>{"lidClosed", "chargerUnplugged", "lidClosed",
                                                       "sleepRequested", "resumed", "shutdownRequested"}));
}

TEST_F(TamperSource, AMissingServiceIsNotedOnce) {
  // No UPower on the bus at all.
  source->start(listener);
  const std::string upowerMissing =
      "notice: tamper: UPower is not on the system bus; lid and charger events will not be seen";
  ASSERT_TRUE(eventually([&] { return listener.has(upowerMissing); })) << "no notice for the missing UPower";
  // logind goes away later: one notice of its own, and no second one for UPower.
  logind.stopLogind();
  const std::string logindGone =
      "notice: tamper: logind is not on the system bus; sleep and shutdown requests will not be seen";
  ASSERT_TRUE(eventually([&] { return listener.has(logindGone); })) << "no notice for logind";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(listener.seen(), (std::vector<std::string>{upowerMissing, logindGone}));
}

TEST(TamperSourceWithoutABus, SaysSoOnceAndStops) {
  testing::scopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quivvel-test-bus");
  recordingListener listener;
  FakeClock clock;
  auto source = newPlatformTamperEventSource(clock);
  source->start(listener);
  ASSERT_TRUE(eventually([&] { return !listener.seen().empty(); })) << "no notice without a bus";
  source.reset();  // the thread has ended on its own; the destructor must not hang
  ASSERT_EQ(listener.seen().size(), 1u);
  EXPECT_NE(listener.seen()[0].find("notice: tamper: connect to the system bus: "), std::string::npos)
      << listener.seen()[0];
}

TEST_F(TamperSource, TheDelayLockIsHeldUntilReleased) {
  auto lock = newPlatformSleepDelayLock();
  ASSERT_FALSE(lock->held());
  ASSERT_FALSE(lock->take()) << "first take";
  ASSERT_FALSE(lock->take()) << "second take";  // still one lock
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(logind.inhibitors(), std::vector<std::string>{"sleep:shutdown Quivvel delay"});
  lock->release();
  EXPECT_FALSE(lock->held());
  ASSERT_TRUE(eventually([&] { return logind.inhibitors().empty(); })) << "logind still holds the lock";
  // Taken again after a release.
  ASSERT_FALSE(lock->take());
  EXPECT_EQ(logind.inhibitors().size(), 1u);
  lock.reset();  // destroying it lets go too
  ASSERT_TRUE(eventually([&] { return logind.inhibitors().empty(); })) << "the destroyed lock is still held";

  logind.stopLogind();
  auto orphan = newPlatformSleepDelayLock();
  Error err = orphan->take();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().rfind("logind Inhibit: ", 0), 0u) << err.text();
  EXPECT_FALSE(orphan->held());
}

}  // namespace
}  // namespace qv
