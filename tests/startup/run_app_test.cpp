/*
 * Starts the whole application in-process against a recording interface bridge. It checks the
 * first panel update for the signed-out defaults, and checks that a Quit action unlinks the motion
 * monitor's shared-memory ring before the interface is told to quit.
 */
#include "startup/run_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "monitors/motion_monitor.h"
#include "support/eventually.h"
#include "support/recording_bridge.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::eventually;
using testing::recordingBridge;

bool ringExists(const std::string& name) {
  // shm_open names carry a leading slash; any descriptor it opens means the ring exists.
  int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(StartUp, FirstPanelIsSignedOutWithTheDefaultsAndQuitLeavesNoRing) {
  testing::tempDir logDir;
  testing::scopedEnv tmp("TMPDIR", logDir.path().c_str());
  recordingBridge::reset();
  // Never destroyed (and kept reachable): the workers runApp starts are never joined.
  static auto* state = new appState();
  static auto* client = new firebaseClient();
  static auto* actions = new appActions();

  runApp(*state, *client, *actions);
  ASSERT_TRUE(recordingBridge::waitForUpdates(1));
  const testing::panelUpdate first = recordingBridge::updates().at(0);
  EXPECT_FALSE(first.signedIn);
  EXPECT_EQ(first.email, "Not signed in");
  EXPECT_FALSE(first.armed);
  EXPECT_EQ(first.sensitivity, "Medium");
  EXPECT_EQ(first.delay, "5 sec");
  EXPECT_EQ(first.sound, "Critical");
  EXPECT_EQ(first.message, "");
  EXPECT_EQ(first.armCountdown, "");

  const std::string ring = motionRingName();
  // The ring appears only once the monitor has started, so the test waits for it before asking to
  // quit.
  ASSERT_TRUE(eventually([&] { return ringExists(ring); })) << "the motion monitor runs";
  ASSERT_TRUE(actions->offer(actionQueue::quit, {}));
  ASSERT_TRUE(recordingBridge::waitForQuit()) << "quit reached the interface";
  // waitForQuit has returned, so by this point the ring must already be gone.
  EXPECT_FALSE(ringExists(ring)) << "the ring is unlinked before the interface quits";
}

}  // namespace
}  // namespace qv
