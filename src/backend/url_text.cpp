/*
 * Escapes text byte by byte for query values and path segments, checks that a segment cannot
 * change the path, and cuts a URL at its query or fragment. Both escapers share the unreserved set
 * and the upper-case %XX form.
 */
#include "backend/url_text.h"

namespace qv {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  // High nibble, then low nibble: byte 0xE9 gives "%E9".
  out += hexDigits[c >> 4];
  out += hexDigits[c & 0x0F];
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  // In the worst case every byte becomes three characters.
  out.reserve(s.size() * 3);
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string pathSegmentEscape(std::string_view s) {
  static constexpr std::string_view subDelims = "!&'()*+,;=:@$";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || subDelims.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

bool isSafePathSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Rejects control bytes and DEL. Bytes 0x80 and up pass here and are percent-escaped later by
    // pathSegmentEscape.
    if (c < 0x20 || c == 0x7F) return false;
    switch (ch) {
      case '/':
      case '#':
      case '$':
      case '[':
      case ']':
      case '?':
      case '%':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string urlWithoutQuery(std::string_view url) {
  // When neither '?' nor '#' is present, find_first_of gives npos and substr keeps the whole URL.
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace qv
