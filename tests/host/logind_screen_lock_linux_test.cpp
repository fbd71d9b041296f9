#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/logind_screen_lock.h"
#include "support/fake_logind.h"

namespace qv {
namespace {

class LogindReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!logind.unavailable().empty()) GTEST_SKIP() << logind.unavailable();
  }

  Result<bool> read() { return reader.isScreenLocked(); }

  testing::fakeLogind logind;
  std::vector<std::string> notices;
  logindScreenLockReader reader{[this](std::string_view line) { notices.emplace_back(line); }};
};

TEST_F(LogindReader, FollowsTheLockedHintOfOurOwnSession) {
  const std::string own = logind.addSession("c1");
  const std::string other = logind.addSession("c2");
  logind.answerSessionByPID(own);
  logind.setDisplay("c2", other);

  for (bool locked : {true, false, true}) {
    logind.setLockedHint(own, locked);
    Result<bool> r = read();
    ASSERT_TRUE(r.ok()) << r.err.text();
    EXPECT_EQ(r.value, locked);
  }
  // The display session is not ours: its lock does not count while we have a session.
  logind.setLockedHint(own, false);
  logind.setLockedHint(other, true);
  Result<bool> r = read();
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_FALSE(r.value);
  EXPECT_TRUE(notices.empty());
}

// Fast user switching: another user's session is in front on the seat, ours is not
// active, and its LockedHint may well say unlocked.
TEST_F(LogindReader, ASessionThatIsNoLongerActiveCountsAsLocked) {
  const std::string own = logind.addSession("c1");
  logind.answerSessionByPID(own);
  const struct {
    bool active;
    bool lockedHint;
    bool locked;
  } cases[] = {{true, false, false},
               {false, false, true},
               {false, true, true},
               {true, true, true},
               {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("active ") + (c.active ? "yes" : "no") + ", hint " +
                 (c.lockedHint ? "locked" : "not"));
    logind.setActive(own, c.active);
    logind.setLockedHint(own, c.lockedHint);
    Result<bool> r = read();
    ASSERT_TRUE(r.ok()) << r.err.text();
    EXPECT_EQ(r.value, c.locked);
  }
}

TEST_F(LogindReader, WithoutASessionOfOurOwnReadsTheDisplaySession) {
  const std::string display = logind.addSession("c7");
  logind.setDisplay("c7", display);
  struct row {
    const char* name;
    bool scripted;  // false: logind lacks GetSessionByPID altogether
  };
  for (const row& r : {row{"method missing", false}, row{"no session for our process", true}}) {
    if (r.scripted) logind.answerSessionByPID("");
    for (bool locked : {true, false}) {
      logind.setLockedHint(display, locked);
      Result<bool> got = read();
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.err.text();
      EXPECT_EQ(got.value, locked) << r.name;
    }
  }
}

TEST_F(LogindReader, NoSessionIsAnErrorNotUnlocked) {
  logind.answerSessionByPID("");
  // No logind user for us at all.
  Result<bool> r = read();
  EXPECT_FALSE(r.ok());

  // A user with a session but no display session: logind's Display is the root path.
  logind.addSession("c3", "tty");
  r = read();
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.err.text().find("no logind session found"), std::string::npos) << r.err.text();
}

TEST_F(LogindReader, LogindGoingAwayIsAnError) {
  const std::string own = logind.addSession("c1");
  logind.answerSessionByPID(own);
  logind.setLockedHint(own, true);
  ASSERT_TRUE(read().ok());

  logind.stopLogind();
  Result<bool> r = read();
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.err.text().empty());
}

TEST_F(LogindReader, ASessionNoDesktopReportsLocksForIsNotedOnce) {
  const std::string tty = logind.addSession("c4", "tty");
  logind.answerSessionByPID(tty);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(read().ok());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "screen lock: logind session " + tty +
                " is of type \"tty\", whose LockedHint no desktop keeps; screen locks will not be seen");
}

// Every desktop's session type keeps the hint: a session of each is read without a
// remark, and only a session without a desktop is noted.
TEST_F(LogindReader, X11WaylandAndMirSessionsAreDesktopsATextConsoleIsNot) {
  int n = 0;
  for (const char* type : {"x11", "wayland", "mir", "tty"}) {
    SCOPED_TRACE(type);
    const std::string session = logind.addSession("c" + std::to_string(++n), type);
    logind.answerSessionByPID(session);
    logind.setLockedHint(session, true);
    Result<bool> r = read();
    ASSERT_TRUE(r.ok()) << r.err.text();
    EXPECT_TRUE(r.value);
    const bool desktop = std::string_view(type) != "tty";
    EXPECT_EQ(notices.size(), desktop ? 0u : 1u) << (notices.empty() ? "" : notices.back());
  }
}

}  // namespace
}  // namespace qv
