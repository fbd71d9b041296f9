#include <gtest/gtest.h>

#include <string>

#include "backend/firebase_client.h"
#include "backend/refused_call.h"
#include "support/fake_server.h"

namespace qv {
namespace {

using testing::fakeResponse;
using testing::fakeServer;
using namespace std::chrono_literals;

constexpr const char* secretRefresh = "AMf-vBzSecretRefresh_1";

class RefreshIDToken : public ::testing::Test {
 protected:
  fakeServer server;
  FakeClock clock;
  firebaseClient client{backendEndpoints{.secureTokenURL = server.url() + "/securetoken/v1/token",
                                         .firebaseAPIKey = "AIza key"},
                        5s, clock};
};

TEST_F(RefreshIDToken, SendsTheTrimmedTokenAsAFormAndTrimsTheAnswer) {
  server.on("POST", "/securetoken/v1/token",
            fakeResponse{.body = R"({"id_token":" id-2 ","refresh_token":" refresh-2\n","user_id":" uid-1 ",
                                     "expires_in":"3600","token_type":"Bearer"})"});
  Result<fbAuthResponse> r = client.refreshIDToken("  a b+c/d \n");
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.idToken, "id-2");
  EXPECT_EQ(r.value.refreshToken, "refresh-2");
  EXPECT_EQ(r.value.localId, "uid-1");
  EXPECT_EQ(r.value.email, "");

  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.body, "grant_type=refresh_token&refresh_token=a+b%2Bc%2Fd");
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.query, "key=AIza+key");
}

TEST_F(RefreshIDToken, AnAnswerWithoutANewRefreshTokenLeavesItEmpty) {
  server.on("POST", "/securetoken/v1/token", fakeResponse{.body = R"({"id_token":"id-2"})"});
  Result<fbAuthResponse> r = client.refreshIDToken(secretRefresh);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.refreshToken, "");
}

TEST_F(RefreshIDToken, FailuresNeverQuoteTheTokens) {
  const struct {
    const char* name;
    fakeResponse answer;
    const char* error;  // prefix
    std::optional<int> status;
  } cases[] = {
      {"refused",
       {.status = 400, .body = " {\"error\":{\"message\":\"INVALID_REFRESH_TOKEN\"}}\n"},
       "refresh token failed: status=400 body={\"error\":{\"message\":\"INVALID_REFRESH_TOKEN\"}}",
       400},
      {"server error", {.status = 503, .body = "busy"}, "refresh token failed: status=503 body=busy", 503},
      {"cut-off JSON", {.body = R"({"id_token":"id-SECRET-PART)"}, "parse refresh response: ", std::nullopt},
      {"wrong type", {.body = R"({"id_token":42})"}, "parse refresh response: ", std::nullopt},
      {"no id token",
       {.body = R"({"refresh_token":"r"})"},
       "refresh response missing id token",
       std::nullopt},
      {"connection dropped", {.drop = true}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/securetoken/v1/token", c.answer);
    Error err = client.refreshIDToken(secretRefresh).err;
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.text().starts_with(c.error)) << err.text();
    EXPECT_EQ(refusedStatus(err), c.status);
    EXPECT_EQ(err.text().find("SECRET"), std::string::npos) << err.text();
    EXPECT_EQ(err.text().find(secretRefresh), std::string::npos) << err.text();
  }
}

}  // namespace
}  // namespace qv
