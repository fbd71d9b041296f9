#include "base/strings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Strings, TrimSplitLower) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(splitAll("a@@b", '@'), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(splitAll("", '@'), (std::vector<std::string_view>{""}));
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

}  // namespace
}  // namespace qv
