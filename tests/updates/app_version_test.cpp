#include "updates/app_version.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

int compare(const char* a, const char* b) {
  auto va = parseAppVersion(a);
  auto vb = parseAppVersion(b);
  EXPECT_TRUE(va.ok()) << a;
  EXPECT_TRUE(vb.ok()) << b;
  return compareAppVersions(va.value, vb.value);
}

TEST(AppVersion, Order) {
  struct {
    const char* a;
    const char* b;
    int want;  // sign of compare(a, b)
  } cases[] = {
      {"1.10", "1.9", 1},
      {"1.2", "1.2.0", 0},
      {"1.2.0.0", "1.2", 0},
      {"2", "1.99.99", 1},
      {"0.1.0", "0.1.1", -1},
      {"1.02", "1.2", 0},
      {"10.0", "9.0", 1},
      {"123456789012345678901234567890", "123456789012345678901234567889", 1},
      {"2.0-beta", "2.0", -1},
      {"2.0-beta", "1.9", 1},
      {"2.0-beta.2", "2.0-beta.10", -1},
      {"2.0-alpha", "2.0-beta", -1},
      {"2.0-1", "2.0-alpha", -1},
      {"2.0-beta", "2.0-beta.1", -1},
      {" 1.4 \n", "1.4", 0},
  };
  for (const auto& c : cases) {
    const int got = compare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
    const int back = compare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(AppVersion, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", " ", "v1.2", "1..2", "1.2.", ".1", "1.x", "1.2-", "1.2-beta..1", "1.2-be ta",
                           "abc", "1,2", "-1"}) {
    auto v = parseAppVersion(text);
    EXPECT_FALSE(v.ok()) << '"' << text << '"';
  }
  EXPECT_EQ(parseAppVersion("1.x").err.text(), "cannot parse version \"1.x\"");
}

}  // namespace
}  // namespace qv
