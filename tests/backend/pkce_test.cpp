#include "backend/pkce.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

bool isBase64URL(const std::string& s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(PKCE, ChallengeIsTheRFC7636Example) {
  EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, Base64URLHasNoPaddingAndTheURLAlphabet) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64URLNoPadding(c.in), c.out) << c.in;
}

TEST(PKCE, FreshValuesHaveTheirLengthsAndDiffer) {
  Result<pkceValues> a = newPKCEValues();
  Result<pkceValues> b = newPKCEValues();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value.codeVerifier.size(), 43u);
  EXPECT_EQ(a.value.state.size(), 22u);
  EXPECT_EQ(a.value.codeChallenge, codeChallengeS256(a.value.codeVerifier));
  EXPECT_TRUE(isBase64URL(a.value.codeVerifier) && isBase64URL(a.value.state));
  EXPECT_NE(a.value.codeVerifier, b.value.codeVerifier);
  EXPECT_NE(a.value.state, b.value.state);
}

}  // namespace
}  // namespace qv
