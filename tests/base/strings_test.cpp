/*
 * Checks the string helpers: whitespace trimming, splitting on one byte, ASCII-only lowercasing,
 * UTF-8 validation, and logExcerpt, which turns arbitrary text into one bounded log line.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Strings, TrimSplitLower) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("   "), "");
  // Adjacent separators give an empty field, and empty input gives one empty field rather than
  // none.
  EXPECT_EQ(splitAll("a@@b", '@'), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(splitAll("", '@'), (std::vector<std::string_view>{""}));
  // Only ASCII letters are lowered; the two bytes of É pass through unchanged.
  EXPECT_EQ(toLowerASCII("Lab Mac É"), "lab mac É");
}

TEST(Strings, Utf8Validation) {
  EXPECT_TRUE(isValidUTF8("plain"));
  EXPECT_TRUE(isValidUTF8("caf\xC3\xA9 \xF0\x9F\x94\x92"));
  EXPECT_FALSE(isValidUTF8("\xC3"));          // truncated
  EXPECT_FALSE(isValidUTF8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isValidUTF8("\xFF"));
}

// logExcerpt trims surrounding whitespace, escapes control characters and non-UTF-8 bytes, and
// cuts to max bytes on a character boundary, then appends the trimmed length. The 20 MB case drops
// its 20971520 leading newlines, so the count is 1 + 20971520 = 20971521. The split-character case
// keeps 9 bytes, because a tenth would cut é in half.
TEST(Strings, LogExcerptsCannotForgeLinesOrFloodTheLog) {
  const struct {
    const char* name;
    std::string text;
    size_t max;
    std::string out;
  } cases[] = {
      {"plain JSON, trimmed", " {\"error\":\"busy\"}\n", 300, "{\"error\":\"busy\"}"},
      {"forged log line", "oops\n2026-01-01T00:00:00Z remote arm detected", 300,
       "oops\\n2026-01-01T00:00:00Z remote arm detected"},
      {"carriage return, tab, escape sequence, NUL", std::string("a\rb\tc\x1b[2Jd\0e", 12), 300,
       "a\\rb\\tc\\x1b[2Jd\\x00e"},
      {"bytes that are not UTF-8", "caf\xC3 \xFF", 300, "caf\\xc3 \\xff"},
      {"C1 control, line separator, bidi override",
       "a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xAE"
       "d",
       300, "a\\u0085b\\u2028c\\u202ed"},
      {"UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x94\x92", 300, "caf\xC3\xA9 \xF0\x9F\x94\x92"},
      {"cut", std::string(1000, 'x'), 10, "xxxxxxxxxx... (1000 bytes in all)"},
      {"cut before a split character", "abcdefghi\xC3\xA9", 10, "abcdefghi... (11 bytes in all)"},
      {"20 MB body", std::string(20 << 20, '\n') + "x" + std::string(20 << 20, 'y'), 300,
       "x" + std::string(299, 'y') + "... (20971521 bytes in all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logExcerpt(c.text, c.max), c.out);
  }
}

}  // namespace
}  // namespace qv
