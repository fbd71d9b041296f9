#include "app/message_notice.h"

#include <gtest/gtest.h>

#include "app/last_error.h"
#include "app/machine_texts.h"
#include "app/session.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(MessageNotices, OnlyNewsTheOwnerWouldMissOnceAndTheSameTextAtMostOnceAMinute) {
  FakeClock clock;
  messageNotices notices(clock);
  // One line per panel update: what passes, how much later, whether the panel is open,
  // and the notification.
  struct step {
    std::chrono::seconds after;
    const char* message;
    bool panelOpen;
    std::optional<std::string> shown;
  };
  const step script[] = {
      {0s, "", false, std::nullopt},
      // Progress texts and passing failures are no news.
      {0s, "Restoring session...", false, std::nullopt},
      {0s, "Signing in...", false, std::nullopt},
      {0s, "Starting motion sensor...", false, std::nullopt},
      {1s, temporaryIssueMessage, false, std::nullopt},
      {0s, "Sign in to continue", false, std::nullopt},
      // What the owner would otherwise miss.
      {0s, "Motion sensor unavailable", false, "Motion sensor unavailable"},
      {0s, "Motion sensor unavailable", false, std::nullopt},   // the same update again
      {1s, "", false, std::nullopt},                            // the next refresh clears it
      {10s, "Motion sensor unavailable", false, std::nullopt},  // again within the minute
      {0s, "", false, std::nullopt},
      {49s, "Motion sensor unavailable", false, "Motion sensor unavailable"},  // 60 s after it was shown
      {0s, lastingIssueMessage, false, lastingIssueMessage},
      {0s, sessionNotRememberedMessage, false, sessionNotRememberedMessage},
      {0s, sessionExpiredMessage, false, sessionExpiredMessage},
      // With the panel open its message line says it: nothing, now or when it closes.
      {0s, machineText.signedOutElsewhere, true, std::nullopt},
      {0s, machineText.signedOutElsewhere, false, std::nullopt},
      {0s, "", true, std::nullopt},
      {0s, machineText.signedOutElsewhere, false, machineText.signedOutElsewhere},
  };
  int line = 0;
  for (const step& s : script) {
    ++line;
    clock.advance(s.after);
    EXPECT_EQ(notices.noticeFor(s.message, s.panelOpen), s.shown) << "line " << line << ": " << s.message;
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
  EXPECT_TRUE(notices.noticeFor(sessionExpiredMessage));
  EXPECT_FALSE(notices.noticeFor(sessionExpiredMessage)) << "the same update again";
  EXPECT_TRUE(notices.noticeFor(lastingIssueMessage));
  EXPECT_FALSE(notices.noticeFor(sessionExpiredMessage)) << "shown within the minute";
}

}  // namespace
}  // namespace qv
