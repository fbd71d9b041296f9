#include "app/message_notice.h"

#include <gtest/gtest.h>

#include "app/last_error.h"
#include "app/machine_texts.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(MessageNotices, EachNewTextOnceAndTheSameTextAtMostOnceAMinute) {
  FakeClock clock;
  messageNotices notices(clock);
  // One line per panel update: what passes, how much later, and the notification.
  struct step {
    std::chrono::seconds after;
    const char* message;
    std::optional<std::string> shown;
  };
  const step script[] = {
      {0s, "", std::nullopt},
      {1s, temporaryIssueMessage, temporaryIssueMessage},  // a failed arm
      {0s, temporaryIssueMessage, std::nullopt},           // the same update again
      {1s, "", std::nullopt},                              // the next refresh clears it
      {10s, temporaryIssueMessage, std::nullopt},          // a second failure within the minute
      {0s, "Sign in to continue", "Sign in to continue"},  // another text is news
      {0s, "", std::nullopt},
      {49s, temporaryIssueMessage, temporaryIssueMessage},  // 60 s after it was shown
      {0s, "Restoring session...", std::nullopt},           // start-up's own note
      {0s, machineText.signedOutElsewhere, machineText.signedOutElsewhere},
  };
  int line = 0;
  for (const step& s : script) {
    ++line;
    clock.advance(s.after);
    EXPECT_EQ(notices.noticeFor(s.message), s.shown) << "line " << line << ": " << s.message;
  }
}

TEST(MessageNotices, NothingPrivateReachesANotification) {
  const char* idToken =
      "eyJhbGciOiJSUzI1NiIsImtpZCI6IjEyMyJ9.eyJ1c2VyX2lkIjoiYWJjIn0.c2lnbmF0dXJlMTIzNDU2Nzg5MA";
  struct row {
    std::string message;
    std::string shown;
  };
  const row table[] = {
      {"Temporary issue", "Temporary issue"},
      {"Signed in as jane.doe@example.com.", "Signed in as jane.d***@example.com."},
      {"ab@example.com and carol@example.org", "a***@example.com and car***@example.org"},
      {std::string("Arm failed: token ") + idToken + " expired", "Arm failed: token [hidden] expired"},
      {"refresh_token=AMf-vBxYz0123456789abcdefGHIJ;", "[hidden];"},
      // Long words without digits, and short ids, are ordinary text.
      {"Motion sensor unavailable: accelerometerdevicenotfound",
       "Motion sensor unavailable: accelerometerdevicenotfound"},
      {"set armed failed: status=401 body=denied", "set armed failed: status=401 body=denied"},
      {"@ alone stays", "@ alone stays"},
      // The shortest hidden token: 24 characters with a letter and a digit.
      {"key abcdefghijklmnopqrstu123 sent", "key [hidden] sent"},
      {"key abcdefghijklmnopqrstu12 sent", "key abcdefghijklmnopqrstu12 sent"},
  };
  for (const row& r : table) EXPECT_EQ(redactForNotice(r.message), r.shown) << r.message;
}

TEST(MessageNotices, TheRepeatRuleComparesWhatIsShown) {
  FakeClock clock;
  messageNotices notices(clock);
  // Two failures that differ only in a token look the same on screen: shown once.
  EXPECT_TRUE(notices.noticeFor("failed: 0123456789abcdefghijklmnopqrstuvwxyz"));
  EXPECT_FALSE(notices.noticeFor("failed: zyxwvutsrqponmlkjihgfedcba9876543210"));
}

}  // namespace
}  // namespace qv
