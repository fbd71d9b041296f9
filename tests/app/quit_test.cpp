#include <gtest/gtest.h>

#include "app/action_loop.h"
#include "app/actions.h"
#include "host/keep_awake.h"
#include "support/recording_bridge.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::recordingBridge;

TEST(Quit, StopsKeepAwakeAndTheAlarmThenAsksTheInterfaceToQuit) {
  testing::tempDir logDir;
  testing::scopedEnv tmp("TMPDIR", logDir.path().c_str());
  testing::standinPath path;
  path.add("systemd-inhibit", "exec tail --pid=$PPID -f /dev/null");
  path.add("caffeinate", "exec tail --pid=$PPID -f /dev/null");
  path.add("pmset", "exit 0");
  recordingBridge::reset();

  appState state;
  firebaseClient client;
  appActions actions;
  startKeepAwake(state);
  StopSignal alarm;
  std::shared_ptr<ChildProcess> held;
  {
    std::lock_guard lock(state.mu);
    held = state.keepAwakeCmd;
    state.soundStopCh = alarm;
  }
  ASSERT_TRUE(held);

  ASSERT_TRUE(actions.offer(actionQueue::quit, {}));
  handleActions(state, client, actions);

  EXPECT_EQ(held->wait().text(), "signal: killed");
  EXPECT_TRUE(alarm.closed());
  {
    std::lock_guard lock(state.mu);
    EXPECT_FALSE(state.keepAwakeCmd);
    EXPECT_FALSE(state.soundStopCh);
  }
  EXPECT_EQ(recordingBridge::quitCount(), 1u);
  waitForKeepAwakeWatchers();
}

}  // namespace
}  // namespace qv
