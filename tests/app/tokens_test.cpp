/*
 * Tests refreshSessionToken against a fake token endpoint and a fake secret store. The call sends
 * the trimmed refresh token and, on success, installs the new id token. When the answer carries a
 * new refresh token, that token is trimmed, installed and saved to the store. An empty session
 * refresh token is loaded from the store first. Failures before sending, a refused answer, a
 * failed save and a sign-out during the request each get a test, and a falsy Error means success.
 */
#include "app/tokens.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "session_fixture.h"

namespace qv {
namespace {

using testing::fakeResponse;
using namespace std::chrono_literals;

class RefreshSessionToken : public testing::sessionTest {
 protected:
  // Reads one session field through a member pointer, so each check names the field it inspects.
  std::string stateToken(std::string sessionSnapshot::*field) { return state.session().*field; }
};

TEST_F(RefreshSessionToken, ANewRefreshTokenReplacesTheStoredOne) {
  signedInWith("id-1", "  refresh-1 \n");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2","refresh_token":" refresh-2 "})"});
  ASSERT_FALSE(refreshSessionToken(state, client));
  // The form body carries the refresh token stripped of its surrounding whitespace.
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
  // The store is not touched at all, neither for a save nor for a lookup.
  EXPECT_TRUE(secrets.calls().empty());
}

TEST_F(RefreshSessionToken, AnEmptyRefreshTokenIsLoadedFromTheStore) {
  signedInWith("id-1", "");
  secrets.setItem(" stored-1\n");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2"})"});
  ASSERT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(requestsTo(tokenPath).at(0).body, "grant_type=refresh_token&refresh_token=stored-1");
  // The loaded token is kept in the session in its trimmed form.
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "stored-1");
}

TEST_F(RefreshSessionToken, FailsWithoutSendingWhenThereIsNothingToSend) {
  EXPECT_EQ(refreshSessionToken(state, client).text(), "not signed in");
  signedInWith("id-1", "");
  // Signed in, but with no token in the session or in the store.
  EXPECT_EQ(refreshSessionToken(state, client).text(), "missing refresh token");
  // A lookup failure is reported with its context, and still nothing is sent.
  secrets.lookupError = Error::New("locked");
  EXPECT_EQ(refreshSessionToken(state, client).text(), "load refresh token from keychain: locked");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RefreshSessionToken, ARefusedRefreshKeepsTheOldTokens) {
  signedInWith("id-1", "refresh-1");
  server.on("POST", tokenPath,
            fakeResponse{.status = 400, .body = R"({"error":{"message":"TOKEN_EXPIRED"}})"});
  EXPECT_EQ(refreshSessionToken(state, client).text(),
            R"(refresh token failed: status=400 body={"error":{"message":"TOKEN_EXPIRED"}})");
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-1");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "refresh-1");
}

TEST_F(RefreshSessionToken, ASaveFailureIsLoggedAndTheRefreshStands) {
  signedInWith("id-1", "refresh-1");
  secrets.storeError = Error::New("collection is locked");
  server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})"});
  // A failed save is only logged: the call still returns success and the new id token stays.
  EXPECT_FALSE(refreshSessionToken(state, client));
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "id-2");
  EXPECT_EQ(logged(),
            std::vector<std::string>{
                "save refreshed token failed: save refresh token in keychain: collection is locked"});
}

TEST_F(RefreshSessionToken, ARefreshThatFinishesAfterASignOutDoesNotBringTheSessionBack) {
  signedInWith("id-1", "refresh-1");
  secrets.setItem("refresh-1");
  // Holds back the fake server's answer until the test has signed out.
  std::latch signedOut(1);
  server.on("POST", tokenPath,
            fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})",
                         .beforeAnswer = [&] { signedOut.wait(); }});
  // Runs on another thread, because the refresh blocks in the fake server until the latch opens.
  auto refresh = std::async(std::launch::async, [&] { return refreshSessionToken(state, client); });
  ASSERT_TRUE(server.waitForRequests(1));
  signOut(state);  // while the refresh waits for its answer
  signedOut.count_down();

  // The refresh finds that its session has ended, reports "not signed in" and installs neither new
  // token.
  EXPECT_EQ(refresh.get().text(), "not signed in");
  EXPECT_EQ(stateToken(&sessionSnapshot::idToken), "");
  EXPECT_EQ(stateToken(&sessionSnapshot::refreshToken), "");
  EXPECT_EQ(secrets.item(), "") << "the signed-out token is not written back";
}

}  // namespace
}  // namespace qv
