// Small text helpers shared by the core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Removes ASCII white space (space, \t, \n, \v, \f, \r) from both ends.
std::string_view trimSpace(std::string_view s);
std::string trimmed(std::string_view s);
// ASCII lower-casing; other bytes are kept.
std::string toLowerASCII(std::string_view s);
// Splits at every occurrence of `sep` (a single byte); "a@@b" gives {"a", "", "b"}.
std::vector<std::string_view> splitAll(std::string_view s, char sep);
bool isValidUTF8(std::string_view s);

// How much of a text from outside (an error body) goes into a log line or a message.
inline constexpr size_t logExcerptBytes = 300;
// `text` trimmed and made safe for one log line: at most `maxBytes` of it, cut at a
// character boundary and followed by "... (N bytes in all)" when cut; line breaks, tabs
// and other control characters, bytes that are not UTF-8, line separators and
// bidirectional overrides escaped ("\n", "\x1b", "\u2028").
std::string logExcerpt(std::string_view text, size_t maxBytes = logExcerptBytes);

}  // namespace qv
