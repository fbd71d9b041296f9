/*
 * Checks the activity log: local RFC 3339 stamps, the path built from XDG_STATE_HOME or HOME, and
 * owner-only modes on the folder and file. It also checks that nothing is written through a
 * symlink, into a folder others can write, or into a file owned by another user. appendLogLine
 * does not throw on these; it prints a "log open failed" line on standard error, which the tests
 * capture and compare.
 */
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
  // tzset makes the C library read the new TZ at once, before any local time is formatted.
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
  // POSIX TZ offsets count west as positive: XST-2 is two hours ahead of UTC, giving +02:00, and
  // XST5:30 is five and a half hours behind, giving -05:30.
  for (const row& r : {row{"UTC0", "2026-06-22T21:13:10Z"}, row{"XST-2", "2026-06-22T23:13:10+02:00"},
                       row{"XST5:30", "2026-06-22T15:43:10-05:30"}}) {
    scopedTZ tz(r.tz);
    EXPECT_EQ(rfc3339Local(t), r.want) << r.tz;
  }
}

TEST(ActivityLog, LivesInTheUsersOwnStateFolder) {
  // An absolute XDG_STATE_HOME is used with repeated and trailing slashes collapsed. An unset,
  // empty or relative one falls back to HOME/.local/state, with HOME's trailing slash dropped.
  const struct {
    const char* stateHome;
    const char* home;
    const char* want;
  } cases[] = {
      {"/home/owner/.state//x/", "/home/owner", "/home/owner/.state/x/quivvel/quivvel.log"},
      {nullptr, "/home/owner", "/home/owner/.local/state/quivvel/quivvel.log"},
      {"", "/home/owner/", "/home/owner/.local/state/quivvel/quivvel.log"},
      {"relative/state", "/home/owner", "/home/owner/.local/state/quivvel/quivvel.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    scopedEnv state("XDG_STATE_HOME", c.stateHome);
    scopedEnv home("HOME", c.home);
    scopedEnv tmp("TMPDIR", "/tmp");
    EXPECT_EQ(activityLogPath(), c.want);
  }
}

// A log folder of its own, as the tests' XDG_STATE_HOME.
struct logHome {
  tempDir dir;
  // Declared after dir so the temporary path exists when it is exported.
  scopedEnv env{"XDG_STATE_HOME", dir.path().c_str()};
  std::string folder() const { return dir.file("quivvel"); }
  std::string log() const { return dir.file("quivvel/quivvel.log"); }
};

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Keeps only the permission bits; lstat reports a link itself rather than its target.
  return st.st_mode & 0777;
}

TEST(ActivityLog, AppendsWholeLinesToAFileOnlyTheOwnerCanReadOrWrite) {
  logHome h;
  scopedTZ tz("UTC0");
  appendLogLine("first");
  EXPECT_EQ(modeOf(h.folder()), 0700u);
  EXPECT_EQ(modeOf(h.log()), 0600u);
  ::chmod(h.log().c_str(), 0666);
  appendLogLine("two\nlines");
  EXPECT_EQ(modeOf(h.log()), 0600u) << "mode is set again after every line";

  // The embedded newline is written as is, so the second entry spans two lines with one stamp.
  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ two\nlines\n)");
  EXPECT_TRUE(std::regex_match(readFile(h.log()), shape)) << readFile(h.log());
}

TEST(ActivityLog, MissingFoldersAreCreated) {
  tempDir dir;
  scopedEnv env("XDG_STATE_HOME", dir.file("deeper/state").c_str());
  appendLogLine("event");
  EXPECT_NE(readFile(dir.file("deeper/state/quivvel/quivvel.log")).find(" event\n"), std::string::npos);
  EXPECT_EQ(modeOf(dir.file("deeper/state/quivvel")), 0700u);
}

TEST(ActivityLog, NeverFollowsAPlantedSymlink) {
  logHome h;
  // The folder is made first so that only the log name itself is a link. The append must fail to
  // open it, leaving the victim's content and mode unchanged.
  ASSERT_EQ(::mkdir(h.folder().c_str(), 0700), 0);
  std::string victim = h.dir.file("victim");
  testing::writeFile(victim, "untouched");
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), h.log().c_str()), 0);
  ::testing::internal::CaptureStderr();
  appendLogLine("secret line");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(victim), "untouched");
  EXPECT_EQ(modeOf(victim), 0600u);
  EXPECT_EQ(err, "log open failed: open " + h.log() + ": too many levels of symbolic links\n");
}

TEST(ActivityLog, RefusesAFolderOthersCanWriteTo) {
  logHome h;
  ASSERT_EQ(::mkdir(h.folder().c_str(), 0700), 0);
  // With the folder writable by others, nothing may be written, and the expected log reads back
  // empty.
  ASSERT_EQ(::chmod(h.folder().c_str(), 0777), 0);
  ::testing::internal::CaptureStderr();
  appendLogLine("event");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "log open failed: open " + h.log() +
                     ": the folder belongs to another user or is writable by others\n");
  EXPECT_EQ(readFile(h.log()), "");
}

TEST(ActivityLog, StampsWithTheGivenClock) {
  logHome h;
  scopedTZ tz("UTC0");
  FakeClock clock;  // 2026-06-22T21:13:10Z
  // Stepping the wall time back an hour moves the stamp to 20:13:10Z, so the stamp comes from the
  // passed clock.
  clock.stepWall(std::chrono::hours(-1));
  appendLogLine("stamped", clock);
  EXPECT_EQ(readFile(h.log()), "2026-06-22T20:13:10Z stamped\n");
}

TEST(ActivityLog, RefusesAFileThatBelongsToAnotherUser) {
  // Handing the file to another uid needs root, so other users skip. The planted content must stay
  // as it was.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  logHome h;
  ASSERT_EQ(::mkdir(h.folder().c_str(), 0700), 0);
  testing::writeFile(h.log(), "planted\n");
  ASSERT_EQ(::chown(h.log().c_str(), 65534, 65534), 0);
  ::testing::internal::CaptureStderr();
  appendLogLine("event");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(h.log()), "planted\n");
  EXPECT_EQ(err, "log open failed: open " + h.log() + ": file belongs to another user\n");
}

}  // namespace
}  // namespace qv
