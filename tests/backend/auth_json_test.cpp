#include "backend/auth_json.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

std::string nested(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += R"({"a":)";
  s += "1";
  s.append(levels, '}');
  return s;
}

TEST(AuthJSON, ReadsBothAnswerShapes) {
  Result<fbAuthResponse> in =
      parseSignInResponse(R"({"idToken":"id-1","refreshToken":"r-1","localId":"u","email":"e@x","x":[1]})");
  ASSERT_TRUE(in.ok()) << in.err.text();
  EXPECT_EQ(in.value.idToken, "id-1");
  EXPECT_EQ(in.value.refreshToken, "r-1");
  EXPECT_EQ(in.value.localId, "u");
  EXPECT_EQ(in.value.email, "e@x");
  Result<fbAuthResponse> refreshed = parseRefreshResponse(R"({"id_token":" id-2 ","user_id":null})");
  ASSERT_TRUE(refreshed.ok()) << refreshed.err.text();
  EXPECT_EQ(refreshed.value.idToken, "id-2");
  EXPECT_EQ(refreshed.value.localId, "");
}

// Each row once crashed the program or would quote a token: answers fail with an error
// that names no part of them.
TEST(AuthJSON, HostileAnswersFailWithoutQuotingThem) {
  const struct {
    const char* name;
    std::string body;
  } rows[] = {
      // A number beyond a double is the library's out-of-range error, not a parse error:
      // it escaped the parser and ended the program.
      {"number past a double", R"({"idToken":"tok3n-id","expiresIn":1e309})"},
      {"number past a double first", R"(1e309{"error":{"message":"tok3n"}})"},
      {"negative number past a double", R"({"refresh_token":"tok3n","x":-1e400})"},
      {"cut-off string", R"({"idToken":"tok3n-id)"},
      {"bad escape", R"({"idToken":"tok3n\q"})"},
      {"nested past the limit", R"({"idToken":"tok3n","x":)" + nested(40) + "}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (auto parse : {parseSignInResponse, parseRefreshResponse}) {
      Result<fbAuthResponse> got = parse(r.body);
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.err.text().find("tok3n"), std::string::npos) << got.err.text();
    }
    EXPECT_EQ(authErrorMessage(r.body), "");
  }
}

TEST(AuthJSON, RefusalErrorsReadTheMessage) {
  EXPECT_EQ(authRefusalError(R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})", 400).text(),
            "token expired");
  EXPECT_EQ(authRefusalError("<html>", 502).text(), "auth error 502");
  EXPECT_EQ(authRefusalError(R"({"error":)" + nested(40) + "}", 400).text(), "auth error 400");
}

}  // namespace
}  // namespace qv
