/*
 * Checks becomeOnlyInstance, which uses a folder to keep a single running instance. The first
 * caller gets no status and goes on to run. A later caller makes the running one's callback show
 * its panel, prints a notice and returns 0. A folder that cannot be made returns 1, with the
 * reason on the error stream.
 */
#include "startup/one_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "support/standins.h"

namespace qv {
namespace {

using ::testing::HasSubstr;

TEST(OneInstance, TheFirstStartRunsAndASecondOpensItsPanelAndEnds) {
  testing::tempDir runtime;
  const std::string dir = runtime.file("quivvel");
  std::atomic<int> shown = 0;
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(becomeOnlyInstance(
                dir, [&] { ++shown; }, out, err),
            std::nullopt);
  EXPECT_EQ(out.str() + err.str(), "");

  // The second start must not run its own callback; the first start's callback runs once instead.
  EXPECT_EQ(becomeOnlyInstance(
                dir, [] { FAIL() << "a second start serves nobody"; }, out, err),
            0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(out.str(), "Quivvel is already running: its panel is open.\n");
  EXPECT_EQ(err.str(), "");
}

TEST(OneInstance, ALockThatCannotBeTakenStopsTheStartWithTheReason) {
  testing::tempDir runtime;
  testing::writeFile(runtime.file("plain-file"), "");
  std::ostringstream out;
  std::ostringstream err;
  // A path below a plain file cannot be created as a folder, so the lock cannot be taken.
  EXPECT_EQ(becomeOnlyInstance(
                runtime.file("plain-file/quivvel"), [] {}, out, err),
            1);
  EXPECT_THAT(err.str(),
              HasSubstr("quivvel: cannot make sure only one Quivvel runs: instance folder: creating"));
}

}  // namespace
}  // namespace qv
