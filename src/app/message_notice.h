// Which panel messages reach the person as desktop notifications. The panel keeps its
// message line hidden, so a failed arm or a session moved to another machine would
// otherwise go unseen. The interface asks once per panel update; the answer is the text to
// show, with anything private hidden.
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
  // that differs from the previous update's and is not empty counts, and only when the
  // same text was not shown within the last minute. The start-up's "Restoring session..."
  // is never shown: it comes at every log-in without anyone having asked for anything.
  std::optional<std::string> noticeFor(std::string_view message);

 private:
  Clock& clock_;
  std::string previous_;
  std::map<std::string, MonoTime, std::less<>> lastShown_;
};

// `message` fit for a notification, which other people may see on a locked screen: e-mail
// addresses masked as the panel masks them, and anything that looks like a token (a run of
// 24 or more token characters with both letters and digits) replaced by "[hidden]".
std::string redactForNotice(std::string_view message);

}  // namespace qv
