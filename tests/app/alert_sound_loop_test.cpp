#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/host_services.h"
#include "app/state.h"
#include "host/sound_player.h"
#include "host/sound_tree.h"

namespace qv {
namespace {

using testing::soundTree;

constexpr const char* critical = "mixkit-critical-alarm-1004.wav";

// The alarm sound the operations on appState start and stop.
class AlertSoundLoop : public ::testing::Test {
 protected:
  std::optional<StopSignal> stopSignal() { return state.alarmSound.tracked(); }
  soundTree tree;
  appState state;
  testing::fakeAlertSink sink;  // stops the sound before the state and the tree go
};

TEST_F(AlertSoundLoop, NoFileAnywherePlaysNothingAndLeavesNoStopSignal) {
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
}

TEST_F(AlertSoundLoop, StartLoopsTheFileAndStopEndsIt) {
  const std::string file = tree.put(tree.exe + "/sounds", critical);
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  auto signal = stopSignal();
  ASSERT_TRUE(signal);
  EXPECT_EQ(alertSoundPlayer().playing(), file);

  stopAlertSound(state);
  EXPECT_FALSE(stopSignal());
  EXPECT_TRUE(signal->closed());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
  stopAlertSound(state);  // nothing plays: no effect
  EXPECT_FALSE(stopSignal());
}

TEST_F(AlertSoundLoop, StartingAgainStopsThePreviousLoop) {
  const std::string alarm = tree.put(tree.exe + "/sounds", critical);
  const std::string bell = tree.put(tree.system, "bell.oga");
  startLoopingAlertSound(state, "criticalAlarm", tree.where());
  auto first = stopSignal();
  ASSERT_TRUE(first);

  startLoopingAlertSound(state, "bell", tree.where());
  EXPECT_TRUE(first->closed());
  auto second = stopSignal();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second == *first);
  EXPECT_EQ(alertSoundPlayer().playing(), bell);

  startLoopingAlertSound(state, "silent", tree.where());
  EXPECT_TRUE(second->closed());
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "") << "silent stops what was playing";
}

TEST_F(AlertSoundLoop, StartThatIsNoLongerWantedPlaysNothing) {
  tree.put(tree.exe + "/sounds", critical);
  const std::string bell = tree.put(tree.system, "bell.oga");
  startLoopingAlertSound(state, "bell", tree.where());
  auto playing = stopSignal();
  ASSERT_TRUE(playing);

  auto disarmed = [](const appState&) { return false; };
  EXPECT_FALSE(startLoopingAlertSound(state, "criticalAlarm", tree.where(), disarmed));
  EXPECT_TRUE(playing->closed()) << "starting always stops first";
  EXPECT_FALSE(stopSignal());
  EXPECT_EQ(alertSoundPlayer().playing(), "");
  EXPECT_FALSE(startLoopingAlertSound(state, "silent", tree.where(), disarmed));

  auto armed = [](const appState&) { return true; };
  EXPECT_TRUE(startLoopingAlertSound(state, "bell", tree.where(), armed));
  EXPECT_EQ(alertSoundPlayer().playing(), bell);
}

}  // namespace
}  // namespace qv
