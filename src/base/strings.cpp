/*
 * Byte-level string helpers: ASCII trimming and lower-casing, splitting on one character, UTF-8
 * checks, and logExcerpt, which turns outside text into one bounded log line by decoding UTF-8 and
 * escaping controls, invalid bytes and characters that can disguise a line.
 */
#include "base/strings.h"

#include <algorithm>

#include "base/hot_path.h"

namespace qv {

namespace {
// Only the six ASCII white-space bytes, independent of locale, so no byte of a multi-byte UTF-8
// sequence is ever stripped.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

HOT_PATH std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Keeps empty pieces and returns at least one: "a,,b" gives "a", "", "b", and "" gives a single
// empty piece.
std::vector<std::string_view> splitAll(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

// The length of the UTF-8 sequence at `i` and its code point; length 0 when the bytes
// there are not a valid sequence.
size_t utf8SequenceAt(std::string_view s, size_t i, unsigned& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len;
  unsigned min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3Fu);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
  // U+10FFFF and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendHexEscape(std::string& out, char prefix, unsigned value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xFu];
}

}  // namespace

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    size_t len = utf8SequenceAt(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string logExcerpt(std::string_view text, size_t maxBytes) {
  text = trimSpace(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned cp = 0;
    size_t len = utf8SequenceAt(text, i, cp);
    // The bound is on input bytes, an invalid byte counting as one. With maxBytes 5 and "abcdé", é
    // would need bytes 4 and 5, 4 + 2 > 5, so only "abcd" is kept.
    if (i + std::max<size_t>(len, 1) > maxBytes) break;
    if (len == 0) {
      // An invalid byte becomes \xNN and decoding resumes at the next byte.
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7f) {
      appendHexEscape(out, 'x', cp, 2);
    } else if ((cp >= 0x80 && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) ||
               (cp >= 0x2066 && cp <= 0x2069)) {
      // C1 controls, line separators and the bidirectional overrides that can make a
      // line read as something else.
      appendHexEscape(out, 'u', cp, 4);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  // The trimmed text's full length marks the cut, so the log shows how much was dropped.
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

}  // namespace qv
