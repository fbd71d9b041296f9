/*
 * Checks that an empty Error means success, that Wrap and WithCause build cause chains, and that
 * Result holds a value or an error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Error, EmptyMeansNoError) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.text(), "");
  EXPECT_FALSE(Error::Wrap("set armed", e)) << "wrapping no error gives no error";
}

TEST(Error, WrapKeepsTheCauseRetrievable) {
  Error root = Error::New("connection refused");
  // Each Wrap joins its prefix to the cause with ": ". cause() steps one level down and root()
  // goes to the innermost error.
  Error wrapped = Error::Wrap("set armed", Error::Wrap("post", root));
  EXPECT_EQ(wrapped.text(), "set armed: post: connection refused");
  EXPECT_EQ(wrapped.cause().text(), "post: connection refused");
  EXPECT_EQ(wrapped.root().text(), "connection refused");
  // WithCause keeps its own text unchanged while still linking the cause.
  Error custom = Error::WithCause("dlopen IOKit: no such file", root);
  EXPECT_EQ(custom.text(), "dlopen IOKit: no such file");
  EXPECT_EQ(custom.cause().text(), "connection refused");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good(4);
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.value, 4);
  Result<int> bad(Error::New("nope"));
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.err.text(), "nope");
}

}  // namespace
}  // namespace qv
