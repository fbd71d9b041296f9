#include "app/last_error.h"

#include <gtest/gtest.h>

#include "support/recording_bridge.h"
#include "support/standins.h"

namespace qv {
namespace {

using testing::recordingBridge;

TEST(LastError, LogsTheDetailAndShowsOnlyTemporaryIssue) {
  testing::tempDir dir;
  testing::scopedEnv env("XDG_STATE_HOME", dir.path().c_str());
  recordingBridge::reset();
  FakeClock clock;
  appState state(clock);

  setLastError(state, "Arm failed: set armed: status=500 body=boom");

  auto updates = recordingBridge::updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].message, "Temporary issue");
  std::string log = testing::readFile(dir.file("quivvel/quivvel.log"));
  EXPECT_NE(log.find(" Arm failed: set armed: status=500 body=boom\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace qv
