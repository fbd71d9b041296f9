/*
 * Runs the action loop and sends popover codes through the published entry point, checking that
 * each update check is forwarded to the interface bridge and that no updater start is recorded.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/action_loop.h"
#include "app/actions.h"
#include "support/recording_bridge.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::recordingBridge;

TEST(UpdateChecks, EveryCheckForUpdatesPickReachesTheInterface) {
  testing::tempDir logDir;
  // Points TMPDIR at a temporary directory for the length of the test.
  testing::scopedEnv tmp("TMPDIR", logDir.path().c_str());
  recordingBridge::reset();
  appState state;
  firebaseClient client;
  appActions actions;
  // PopoverAction delivers into the published actions, so they are published before any code is
  // sent and unpublished after the loop ends.
  publishAppActions(&actions);
  std::thread loop([&] { handleActions(state, client, actions); });

  // Two picks of "Check for Updates...", one after the other: neither is suppressed.
  PopoverAction(checkForUpdatesCode);
  ASSERT_TRUE(recordingBridge::waitForUpdateChecks(1));
  PopoverAction(checkForUpdatesCode);
  ASSERT_TRUE(recordingBridge::waitForUpdateChecks(2));

  PopoverAction(quitCode);
  loop.join();
  publishAppActions(nullptr);
  EXPECT_EQ(recordingBridge::updateCheckCount(), 2u);
  EXPECT_EQ(recordingBridge::updaterStartCount(), 0u);
}

}  // namespace
}  // namespace qv
