/*
 * Runs tokenRefreshLoop on a thread started by the fixture, which waits until the loop first
 * sleeps on the fake clock. tick moves time, then waits until stateClock counts another sleep and
 * one sleeper waits on clock, so each check sees a finished tick. The tests pin the period, that
 * nothing is sent while signed out, and that a failure is logged and retried only at the next
 * tick.
 */
#include "sync/token_refresh_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "../app/session_fixture.h"
#include "support/eventually.h"

namespace qv {
namespace {

using testing::eventually;
using testing::fakeResponse;
using namespace std::chrono_literals;

class TokenRefreshLoop : public testing::sessionTest {
 protected:
  TokenRefreshLoop() {
    loop_ = std::thread([this] { tokenRefreshLoop(state, client, &stop_); });
    EXPECT_TRUE(clock.waitForSleepers(1));
  }
  ~TokenRefreshLoop() override {
    stop_.close();
    // Moving a full interval wakes a loop that is still sleeping, so it can see the closed stop
    // signal before the join.
    clock.advance(tokenRefreshInterval);
    loop_.join();
  }

  // Moves to the next tick and waits until the loop is done with it.
  void tick(std::chrono::nanoseconds by = tokenRefreshInterval) {
    const size_t before = stateClock.sleeps();
    clock.advance(by);
    EXPECT_TRUE(eventually([&] { return stateClock.sleeps() > before && clock.sleepers() == 1; }));
  }

  std::string idToken() { return state.session().idToken; }

 private:
  StopSignal stop_;
  std::thread loop_;
};

TEST_F(TokenRefreshLoop, RefreshesEvery45MinutesWhileSignedIn) {
  signedInWith("id-1", "refresh-1");
  server.onSequence(
      "POST", tokenPath,
      {fakeResponse{.body = R"({"id_token":"id-2"})"}, fakeResponse{.body = R"({"id_token":"id-3"})"}});
  // 44 min 59 s sends nothing; tick(1s) then reaches 45 minutes.
  clock.advance(44min + 59s);
  EXPECT_EQ(server.requestCount(), 0u) << "not at once, and not before 45 minutes";
  tick(1s);
  EXPECT_EQ(idToken(), "id-2");
  tick();
  EXPECT_EQ(idToken(), "id-3");
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_TRUE(logged().empty());
}

TEST_F(TokenRefreshLoop, ATickWhileSignedOutSendsAndLogsNothing) {
  tick();
  tick();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(logged().empty());
}

TEST_F(TokenRefreshLoop, AFailureIsLoggedAndWaitsForTheNextTick) {
  signedInWith("id-1", "refresh-1");
  server.on("POST", tokenPath, fakeResponse{.status = 503, .body = "busy"});
  tick();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "periodic token refresh failed: refresh token failed: status=503 body=busy"});
  // The failed refresh leaves the old ID token in place.
  EXPECT_EQ(idToken(), "id-1");
}

}  // namespace
}  // namespace qv
