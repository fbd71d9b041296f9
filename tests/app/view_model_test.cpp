/*
 * Tests the panel label helpers and updatePopoverFromState, which reads appState and hands one
 * panel update to the recording bridge. The label tests pin the text for each setting value, email
 * masking and the rounded-up arming countdown. The fixture's refresh calls the update once and
 * returns the recorded update. The last test races several workers that change the email and
 * refresh, and checks that updates reach the bridge in snapshot order.
 */
#include "app/view_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/panel_labels.h"
#include "support/recording_bridge.h"
#include "support/state_setup.h"
#include "tray/tray_icon.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::recordingBridge;

TEST(PanelLabels, MaskEmail) {
  struct row {
    const char* in;
    const char* want;
  };
  // One or two bytes keep 1, three to five keep 3, and six or more keep 6. Input is trimmed first,
  // and anything without exactly one '@' with text on both sides shows "Not signed in".
  const row cases[] = {
      {"ab@example.com", "a***@example.com"},             // 2 bytes keep 1
      {"a@x.io", "a***@x.io"},                            // 1 byte keeps 1
      {"abc@example.com", "abc***@example.com"},          // 3 keep 3
      {"abcde@example.com", "abc***@example.com"},        // 5 keep 3
      {"abcdef@example.com", "abcdef***@example.com"},    // 6 keep 6
      {"abcdefgh@example.com", "abcdef***@example.com"},  // 8 keep 6
      {"  \tabcdefgh@example.com \n", "abcdef***@example.com"},
      {"", "Not signed in"},
      {"no-at-sign.example.com", "Not signed in"},
      {"two@at@example.com", "Not signed in"},
      {"@example.com", "Not signed in"},
      {"user@", "Not signed in"},
      {"   ", "Not signed in"},
  };
  for (const row& r : cases) EXPECT_EQ(maskEmail(r.in), r.want) << r.in;
}

TEST(PanelLabels, DelayAndChoiceLabels) {
  // Delays outside the valid set show as "5 sec", the same as the normalised default.
  const std::pair<int64_t, const char*> delays[] = {{0, "0 sec"},   {5, "5 sec"},   {10, "10 sec"},
                                                    {20, "20 sec"}, {30, "30 sec"}, {60, "60 sec"},
                                                    {7, "5 sec"},   {-5, "5 sec"},  {3600, "5 sec"}};
  for (auto [in, want] : delays) EXPECT_EQ(delayLabel(in), want) << in;

  const std::pair<const char*, const char*> sensitivities[] = {
      {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}, {"HIGH", "Medium"}, {"", "Medium"}};
  for (auto [in, want] : sensitivities) EXPECT_EQ(sensitivityLabel(in), want) << in;

  // digitalBuzzer and any unknown sound show Critical.
  const std::pair<const char*, const char*> sounds[] = {{"criticalAlarm", "Critical"},
                                                        {"digitalBuzzer", "Critical"},
                                                        {"hallAlert", "Hall Alert"},
                                                        {"bell", "Bell"},
                                                        {"silent", "Silent"},
                                                        {"klaxon", "Critical"},
                                                        {"", "Critical"}};
  for (auto [in, want] : sounds) EXPECT_EQ(soundLabel(in), want) << in;
}

TEST(PanelLabels, ArmCountdownRoundsUp) {
  const MonoTime deadline = MonoTime(std::chrono::hours(2));
  struct row {
    bool armed;
    MonoTime until;
    std::chrono::nanoseconds left;  // deadline - now
    const char* want;
  };
  // Time left rounds up to whole seconds: 4200 ms shows "5s", exactly 4 s shows "4s" and 1 ns
  // shows "1s". Zero or negative time left, a disarmed guard or no deadline give an empty label.
  const row cases[] = {
      {true, deadline, 5s, "5s"},  // just after arming
      {true, deadline, 4999ms, "5s"}, {true, deadline, 4200ms, "5s"},
      {true, deadline, 4s, "4s"},                                // exactly 4 s left
      {true, deadline, 1ns, "1s"},    {true, deadline, 0s, ""},  // at the deadline
      {true, deadline, -2s, ""},                                 // after it
      {false, deadline, 3s, ""},                                 // disarmed
      {true, MonoTime{}, 3s, ""},                                // no deadline set
  };
  for (const row& r : cases) {
    // With no deadline, now is still derived from the fixed deadline, so that row differs only in
    // the missing end.
    MonoTime now = (r.until == MonoTime{} ? deadline : r.until) - r.left;
    EXPECT_EQ(armCountdownLabel(r.armed, r.until, now), r.want) << r.left.count() << "ns armed=" << r.armed;
  }
}

class ViewModel : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingBridge::reset();
    // The default settings produce the Medium, 5 sec and Critical labels expected below.
    testing::setDefaultSettings(state);
  }

  // Returns the single update this call produced, failing the test if the bridge recorded any
  // other number.
  testing::panelUpdate refresh(std::string_view message = "") {
    size_t before = recordingBridge::updates().size();
    updatePopoverFromState(state, message);
    auto all = recordingBridge::updates();
    EXPECT_EQ(all.size(), before + 1);
    return all.back();
  }

  FakeClock clock;
  appState state{clock};
};

TEST_F(ViewModel, SignedOutDefaults) {
  testing::panelUpdate u = refresh();
  EXPECT_FALSE(u.signedIn);
  EXPECT_EQ(u.email, "Not signed in");
  EXPECT_FALSE(u.armed);
  EXPECT_FALSE(u.alert);
  EXPECT_EQ(u.sensitivity, "Medium");
  EXPECT_FALSE(u.autoArm);
  EXPECT_EQ(u.delay, "5 sec");
  EXPECT_EQ(u.sound, "Critical");
  EXPECT_EQ(u.message, "");
  EXPECT_EQ(u.armCountdown, "");
  EXPECT_FALSE(u.iconNull);
  EXPECT_EQ(u.icon, getTrayIcon(false));
}

TEST_F(ViewModel, SignedInArmedWithCountdownThenDisarmed) {
  // "someone" is 7 bytes, so 6 are kept, giving "someon***".
  testing::signInAs(state, "id-token", "", "", "someone@example.org");
  testing::setArmed(state, true, 5s);
  testing::setAlertPending(state, true);
  state.setSetting({.sensitivity = "high",
                    .autoArmOnLock = true,
                    .notificationDelaySeconds = 0,
                    .notificationSound = "hallAlert"});
  testing::panelUpdate u = refresh("Signing in...");
  EXPECT_TRUE(u.signedIn);
  EXPECT_EQ(u.email, "someon***@example.org");
  EXPECT_TRUE(u.armed);
  EXPECT_TRUE(u.alert);
  EXPECT_EQ(u.sensitivity, "High");
  EXPECT_TRUE(u.autoArm);
  EXPECT_EQ(u.delay, "0 sec");
  EXPECT_EQ(u.sound, "Hall Alert");
  EXPECT_EQ(u.message, "Signing in...");
  EXPECT_EQ(u.armCountdown, "5s");
  EXPECT_EQ(u.icon, getTrayIcon(true));

  // After 800 ms, 4.2 s remain, which rounds up to 5s; another 4200 ms reaches the deadline and
  // the label empties.
  clock.advance(800ms);
  clock.stepWall(1h);  // the wall clock jumping ahead shortens nothing
  u = refresh();
  EXPECT_EQ(u.armCountdown, "5s");
  EXPECT_EQ(u.message, "");  // an empty message clears the previous one
  clock.advance(4200ms);
  EXPECT_EQ(refresh().armCountdown, "");

  testing::setArmed(state, true, 5s);
  testing::setArmed(state, false);  // the countdown's end stays behind
  u = refresh();
  EXPECT_FALSE(u.armed);
  EXPECT_EQ(u.armCountdown, "");
  EXPECT_EQ(u.icon, getTrayIcon(false));
}

TEST_F(ViewModel, SignedInWithMalformedEmailShowsNotSignedIn) {
  for (const char* email : {"nobody", "a@b@c"}) {
    testing::signInAs(state, "id-token", "", "", email);
    testing::panelUpdate u = refresh();
    // Masking affects only the label; the signed-in flag still follows the session.
    EXPECT_TRUE(u.signedIn) << email;
    EXPECT_EQ(u.email, "Not signed in") << email;
  }
}

// Workers change the state and refresh at once; the interface must never see a
// snapshot older than one it already received.
TEST_F(ViewModel, ConcurrentRefreshesArriveInSnapshotOrder) {
  constexpr int workers = 4;
  constexpr int rounds = 150;
  std::atomic<int> next{0};
  std::mutex numbering;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        {
          // Numbers reach the state in the order they are drawn.
          std::lock_guard inOrder(numbering);
          // The email's domain carries the sequence number, so each update's snapshot can be
          // identified later; the lock keeps draw order and state order the same.
          testing::signInAs(state, "", "", "", "ab@" + std::to_string(++next) + ".example");
        }
        // The refresh runs outside the lock, so refreshes from different workers overlap.
        updatePopoverFromState(state, "");
      }
    });
  }
  for (auto& t : threads) t.join();

  auto updates = recordingBridge::updates();
  ASSERT_EQ(updates.size(), static_cast<size_t>(workers * rounds));
  int last = 0;
  for (const auto& u : updates) {
    // Parses the number after '@'; stoi stops at ".example".
    int seq = std::stoi(u.email.substr(u.email.find('@') + 1));
    ASSERT_GE(seq, last) << "an older snapshot was handed over after a newer one";
    last = seq;
  }
  // The final update must show the last number drawn.
  EXPECT_EQ(last, workers * rounds);
}

}  // namespace
}  // namespace qv
