#include "base/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(JSONNesting, CountsBracketsOutsideStrings) {
  const struct {
    std::string text;
    size_t maxDepth;
    bool within;
  } rows[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[1],{\"a\":[2]}]", 2, false},
      {"[[1],{\"a\":2}]", 2, true},
      {"[[]][[]]", 2, true},                  // siblings do not add up
      {"{\"a\":\"[[[[{{{{\"}", 1, true},      // brackets in a string
      {"{\"a\":\"\\\"[[[[\"}", 1, true},      // after an escaped quote, still in the string
      {"{\"a\\\\\":[[1]]}", 1, false},        // an escaped backslash ends before the quote
      {"]]]][", 1, true},                     // stray closers do not make room
      {std::string(100000, '['), 32, false},  // never closed
      {std::string(32, '[') + std::string(32, ']'), 32, true},
      {std::string(33, '{'), 32, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 40));
    EXPECT_EQ(jsonNestingWithin(r.text, r.maxDepth), r.within);
  }
}

}  // namespace
}  // namespace qv
