#include "app/tokens.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "app/session.h"
#include "session_fixture.h"

namespace qv {
namespace {

using testing::fakeResponse;
using namespace std::chrono_literals;

class RefreshSessionToken : public testing::sessionTest {
 protected:
  std::string stateToken(std::string sessionSnapshot::*field) { return state.session().*field; }
};

TEST_F(RefreshSessionToken, ANewRefreshTokenReplacesTheStoredOne) {
  signedInWith("id-1", "  refresh-1 \n");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2","refresh_token":" refresh-2 "})"});
  ASSERT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(requestsTo(tokenPath).at(0).body, "grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-2");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "refresh-2");
  EXPECT_EQ(secrets.item(), "refresh-2");
}

TEST_F(RefreshSessionToken, WithoutANewRefreshTokenTheOldOneStaysAndNothingIsSaved) {
  signedInWith("id-1", "refresh-1");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2"})"});
  ASSERT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-2");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "refresh-1");
  EXPECT_TRUE(secrets.calls().empty());
}

TEST_F(RefreshSessionToken, AnEmptyRefreshTokenIsLoadedFromTheStore) {
  signedInWith("id-1", "");
  secrets.setItem(" stored-1\n");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2"})"});
  ASSERT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(requestsTo(tokenPath).at(0).body, "grant_type=refresh_token&refresh_token=stored-1");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "stored-1");
}

TEST_F(RefreshSessionToken, FailsWithoutSendingWhenThereIsNothingToSend) {
  EXPECT_EQ(refreshSessionToken(state, client).text(), "not signed in");
  signedInWith("id-1", "");
  EXPECT_EQ(refreshSessionToken(state, client).text(), "missing refresh token");
  secrets.lookupError = Error::New("locked");
  EXPECT_EQ(refreshSessionToken(state, client).text(), "load refresh token from keychain: locked");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RefreshSessionToken, ARefusedCredentialEndsTheSessionAnyOtherRefusalKeepsIt) {
  const struct {
    const char* name;
    int status;
    const char* body;
    bool ends;
  } cases[] = {
      {"expired", 400, R"({"error":{"message":"TOKEN_EXPIRED"}})", true},
      {"revoked", 400, R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})", true},
      {"user disabled", 400, R"({"error":{"message":"USER_DISABLED"}})", true},
      {"too many attempts", 400, R"({"error":{"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})", false},
      {"wrong API key", 400, R"({"error":{"message":"API key not valid.","status":"INVALID_ARGUMENT"}})",
       false},
      {"busy", 503, "unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::recordingBridge::reset();
    signedInWith("id-1", "refresh-1");
    secrets.setItem("refresh-1");
    const size_t linesBefore = logged().size();
    server.on("POST", tokenPath, fakeResponse{.status = c.status, .body = c.body});
    const std::string want = "refresh token failed: status=" + std::to_string(c.status) + " body=" + c.body;
    EXPECT_EQ(refreshSessionToken(state, client).text(), want);
    if (c.ends) {
      EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "");
      EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "");
      EXPECT_EQ(secrets.item(), "") << "the next start does not try it again";
      EXPECT_EQ(lastUpdate().message, sessionExpiredMessage);
      EXPECT_FALSE(lastUpdate().signedIn);
      ASSERT_EQ(logged().size(), linesBefore + 1);
      EXPECT_EQ(logged().back(), "refresh token refused; session ended: " + want);
      EXPECT_EQ(refreshSessionToken(state, client).text(), "not signed in") << "nothing more is sent";
    } else {
      EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-1");
      EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "refresh-1");
      EXPECT_EQ(secrets.item(), "refresh-1");
      EXPECT_TRUE(testing::recordingBridge::updates().empty());
    }
  }
}

TEST_F(RefreshSessionToken, ASaveFailureIsLoggedAndTheRefreshStands) {
  signedInWith("id-1", "refresh-1");
  secrets.storeError = Error::New("collection is locked");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})"});
  EXPECT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-2");
  EXPECT_EQ(logged(),
            std::vector<std::string>{
                "save refreshed token failed: save refresh token in keychain: collection is locked"});
}

TEST_F(RefreshSessionToken, ARefreshThatFinishesAfterASignOutDoesNotBringTheSessionBack) {
  signedInWith("id-1", "refresh-1");
  secrets.setItem("refresh-1");
  std::latch signedOut(1);
  server.on("POST", tokenPath,
            fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})",
                         .beforeAnswer = [&] { signedOut.wait(); }});
  auto refresh = std::async(std::launch::async, [&] { return refreshSessionToken(state, client); });
  ASSERT_TRUE(server.waitForRequests(1));
  signOut(state);  // while the refresh waits for its answer
  signedOut.count_down();

  EXPECT_EQ(refresh.get().text(), "not signed in");
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "");
  EXPECT_EQ(secrets.item(), "") << "the signed-out token is not written back";
}

// A refresh that finishes after a sign-out and a sign-in to a new session keeps its
// token to itself: the new session's stored token stays.
TEST_F(RefreshSessionToken, ARefreshFinishingInTheNextSessionDoesNotSaveItsToken) {
  signedInWith("id-1", "refresh-1");
  secrets.setItem("refresh-1");
  std::latch nextSession(1);
  server.on("POST", tokenPath,
            fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})",
                         .beforeAnswer = [&] { nextSession.wait(); }});
  auto refresh = std::async(std::launch::async, [&] { return refreshSessionToken(state, client); });
  ASSERT_TRUE(server.waitForRequests(1));
  signOut(state);
  signedInWith("id-new", "refresh-new");
  secrets.setItem("refresh-new");
  nextSession.count_down();

  ASSERT_EQ(refresh.wait_for(30s), std::future_status::ready) << "the refresh did not end";
  EXPECT_EQ(refresh.get().text(), "not signed in");
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-new");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "refresh-new");
  EXPECT_EQ(secrets.item(), "refresh-new") << "the old session's token was saved over the new one";
}

}  // namespace
}  // namespace qv
