#include "base/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "support/standins.h"

namespace qv {
namespace {

using testing::readFile;
using testing::scopedEnv;
using testing::tempDir;

class scopedTZ {
 public:
  explicit scopedTZ(const char* tz) : env_("TZ", tz) { ::tzset(); }
  ~scopedTZ() { ::tzset(); }

 private:
  scopedEnv env_;
};

TEST(ActivityLog, TimeStampIsLocalRfc3339) {
  WallTime t = std::chrono::system_clock::from_time_t(1782162790);  // 2026-06-22T21:13:10Z
  struct row {
    const char* tz;
    const char* want;
  };
  for (const row& r : {row{"UTC0", "2026-06-22T21:13:10Z"}, row{"XST-2", "2026-06-22T23:13:10+02:00"},
                       row{"XST5:30", "2026-06-22T15:43:10-05:30"}}) {
    scopedTZ tz(r.tz);
    EXPECT_EQ(rfc3339Local(t), r.want) << r.tz;
  }
}

TEST(ActivityLog, PathFollowsTmpdir) {
  {
    scopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(activityLogPath(), "/tmp/quivvel.log");
  }
  {
    scopedEnv env("TMPDIR", "");
    EXPECT_EQ(activityLogPath(), "/tmp/quivvel.log");
  }
  {
    scopedEnv env("TMPDIR", "/var/tmp//x/");
    EXPECT_EQ(activityLogPath(), "/var/tmp/x/quivvel.log");
  }
}

TEST(ActivityLog, AppendsWholeLinesAndKeepsTheFileWritableForAll) {
  tempDir dir;
  scopedEnv env("TMPDIR", dir.path().c_str());
  scopedTZ tz("UTC0");
  appendLogLine("first");
  std::string path = dir.file("quivvel.log");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  ::chmod(path.c_str(), 0600);
  appendLogLine("two\nlines");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "mode is set again after every line";

  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ two\nlines\n)");
  EXPECT_TRUE(std::regex_match(readFile(path), shape)) << readFile(path);
}

TEST(ActivityLog, NeverFollowsAPlantedSymlink) {
  tempDir dir;
  scopedEnv env("TMPDIR", dir.path().c_str());
  std::string victim = dir.file("victim");
  testing::writeFile(victim, "untouched");
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("quivvel.log").c_str()), 0);
  ::testing::internal::CaptureStderr();
  appendLogLine("secret line");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(victim), "untouched");
  struct stat st {};
  ::stat(victim.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(err,
            "log open failed: open " + dir.file("quivvel.log") + ": too many levels of symbolic links\n");
}

TEST(ActivityLog, StampsWithTheGivenClock) {
  tempDir dir;
  scopedEnv env("TMPDIR", dir.path().c_str());
  scopedTZ tz("UTC0");
  FakeClock clock;  // 2026-06-22T21:13:10Z
  clock.stepWall(std::chrono::hours(-1));
  appendLogLine("stamped", clock);
  EXPECT_EQ(readFile(dir.file("quivvel.log")), "2026-06-22T20:13:10Z stamped\n");
}

TEST(ActivityLog, RefusesAFileThatBelongsToAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  tempDir dir;
  scopedEnv env("TMPDIR", dir.path().c_str());
  const std::string path = dir.file("quivvel.log");
  testing::writeFile(path, "planted\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ::testing::internal::CaptureStderr();
  appendLogLine("event");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(path), "planted\n");
  EXPECT_EQ(err, "log open failed: open " + path + ": file belongs to another user\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "the mode stays as it is";
}

}  // namespace
}  // namespace qv
