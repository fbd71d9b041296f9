/*
 * Decides which panel messages become desktop notifications, and scrubs their text first: e-mail
 * addresses are masked, then long token-like runs are replaced. noticeFor remembers the previous
 * message and maps each shown notice to when it was shown. A repeat of the same update gives
 * nothing, and so does the same redacted text within the repeat interval.
 */
#include "app/message_notice.h"

#include <algorithm>
#include <cctype>

#include "app/panel_labels.h"
#include "app/panel_messages.h"

namespace qv {

namespace {

constexpr size_t shortestToken = 24;
constexpr std::string_view hiddenMark = "[hidden]";

bool isEmailChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("._%+-").find(c) != std::string_view::npos;
}

// The characters of JWTs, refresh tokens, API keys and their base64 forms.
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-_.~+/=").find(c) != std::string_view::npos;
}

std::string maskEmails(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('@', i);
    if (at == std::string_view::npos) break;
    size_t start = at;
    while (start > i && isEmailChar(text[start - 1])) --start;
    size_t end = at + 1;
    while (end < text.size() && isEmailChar(text[end])) ++end;
    // A trailing full stop ends the sentence, not the domain.
    while (end > at + 1 && text[end - 1] == '.') --end;
    out.append(text.substr(i, start - i));
    if (start < at && end > at + 1) {
      out += maskEmail(text.substr(start, end - start));
    } else {
      out.append(text.substr(start, end - start));
    }
    i = end;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// A run of 24 or more token characters is hidden only if it mixes letters and digits, so a long
// all-letter word stays. Runs end at "*" and "@", which keeps masked addresses readable.
std::string hideTokens(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isTokenChar(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    bool letter = false;
    bool digit = false;
    while (end < text.size() && isTokenChar(text[end])) {
      const auto c = static_cast<unsigned char>(text[end]);
      letter = letter || std::isalpha(c);
      digit = digit || std::isdigit(c);
      ++end;
    }
    const bool token = end - i >= shortestToken && letter && digit;
    out += token ? std::string(hiddenMark) : std::string(text.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

std::optional<std::string> messageNotices::noticeFor(std::string_view message) {
  const bool changed = message != previous_;
  // Updated on every call, even when nothing is shown, so only a change from the very last update
  // counts.
  previous_ = std::string(message);
  if (!changed || message.empty() || message == std::string_view(restoringSessionMessage))
    return std::nullopt;

  const MonoTime now = clock_.monotonic();
  std::erase_if(lastShown_, [&](const auto& entry) { return now - entry.second >= noticeRepeatInterval; });
  std::string notice = redactForNotice(message);
  if (lastShown_.contains(notice)) return std::nullopt;
  lastShown_.emplace(notice, now);
  return notice;
}

std::string redactForNotice(std::string_view message) { return hideTokens(maskEmails(message)); }

}  // namespace qv
