// Which panel messages reach the person as desktop notifications: only what the owner
// would otherwise miss, and only while the panel is closed (an open panel shows its
// message). A session that ended (moved to another machine, expired), a session that will
// not be remembered, a lost motion sensor and a failure that lasts are such news; progress
// texts ("Signing in...") and the answers to a click never are. The interface asks once
// per panel update; the answer is the text to show, with anything private hidden.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace qv {

// The same text is shown at most once in this long.
inline constexpr std::chrono::seconds noticeRepeatInterval{60};

// Not thread-safe: one owner asks (the interface's main thread).
class messageNotices {
 public:
  explicit messageNotices(Clock& clock) : clock_(clock) {}

  // The notification for the message of one panel update, or nothing. Only a message
  // that is news (isNoticeWorthy), differs from the previous update's and arrives while
  // the panel is closed counts, and only when the same text was not shown within the
  // last minute.
  std::optional<std::string> noticeFor(std::string_view message, bool panelOpen = false);

 private:
  Clock& clock_;
  std::string previous_;
  std::map<std::string, MonoTime, std::less<>> lastShown_;
};

// Whether a panel message is worth a notification (see above).
bool isNoticeWorthy(std::string_view message);

// `message` fit for a notification, which other people may see on a locked screen: e-mail
// addresses masked as the panel masks them, and anything that looks like a token (a run of
// 24 or more token characters with both letters and digits) replaced by "[hidden]".
std::string redactForNotice(std::string_view message);

}  // namespace qv
