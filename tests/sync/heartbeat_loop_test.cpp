/*
 * Runs runHeartbeat on its own thread against the fake server and the fake clock, and counts
 * requests to the root path as beats. The state's guardChanged is forwarded to the Wakeup the
 * worker is given, so arming reaches a sleeping worker without moving time. Tests arm and disarm
 * through the state, move time in steps, and check when writes happen, what they contain, and how
 * failures, refused tokens and sign-out change them.
 */
#include "sync/heartbeat_loop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sync/sync_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::fakeResponse;

constexpr const char* rootPath = "/rtdb/.json";

class Heartbeat : public testing::syncTest {
 protected:
  Heartbeat() {
    // Every PATCH succeeds unless a test scripts a sequence of its own.
    server.on("PATCH", rootPath, fakeResponse{.body = "{}"});
    state.guardChanged.forwardTo(changed);  // as runApp does
  }
  ~Heartbeat() override {
    stopWorkers();
    if (worker_.joinable()) {
      // stopWorkers joins only the fixture's own workers, not this one; the wake lets this worker
      // return without waiting for its next tick before the join.
      changed.wake();
      worker_.join();
    }
  }

  void start() {
    worker_ = std::thread([this] { runHeartbeat(state, syncClient, changed, &stop); });
  }
  void setArmed(bool armed) {
    if (armed) {
      // A failed ASSERT here returns only from this helper; the test goes on.
      ASSERT_TRUE(state.markArmed(state.session().generation, std::nullopt));
    } else {
      state.markDisarmed();
    }
  }
  // Counts every request, failed ones included, which the retry test relies on.
  size_t beats() const { return requestsTo(rootPath).size(); }
  // Moves virtual time once the worker waits. After a move that is due to bring a
  // write, wait for that write before the next move: a worker not yet scheduled still
  // counts as waiting.
  void pass(std::chrono::seconds d) {
    // Waiting for the sleeper first makes the worker's sleep begin before the clock moves, so its
    // deadline is measured from the earlier time.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(d);
  }

  Wakeup changed;

 private:
  std::thread worker_;
};

TEST_F(Heartbeat, ArmedWritesAtOnceAndEveryMinuteUntilDisarmed) {
  start();
  pass(120s);
  EXPECT_EQ(beats(), 0u) << "no heartbeat while disarmed";

  setArmed(true);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  const testing::recordedRequest first = requestsTo(rootPath).at(0);
  EXPECT_EQ(first.method, "PATCH");
  EXPECT_EQ(first.param("auth"), token);
  // Compared as parsed JSON, so key order and spacing do not matter: one multi-path PATCH sets
  // server timestamps on the user's heartbeat and on the guard entry, and removes
  // guardSilentSince.
  EXPECT_EQ(nlohmann::json::parse(first.body),
            nlohmann::json::parse(R"({"users/uid-1/heartbeatAt":{".sv":"timestamp"},
                                      "users/uid-1/guardSilentSince":null,
                                      "guards/uid-1":{".sv":"timestamp"}})"));

  // 59 s after the first write there is still one beat; the second comes at exactly 60 s.
  pass(59s);
  EXPECT_EQ(beats(), 1u);
  pass(1s);
  ASSERT_TRUE(eventually([&] { return beats() == 2; }));
  for (size_t n = 3; n <= 5; ++n) {
    pass(60s);
    ASSERT_TRUE(eventually([&] { return beats() == n; })) << beats();
  }

  setArmed(false);
  pass(300s);
  EXPECT_EQ(beats(), 5u) << "disarming stops it";

  setArmed(true);
  ASSERT_TRUE(eventually([&] { return beats() == 6; })) << "arming again writes at once";
}

TEST_F(Heartbeat, AFailedWriteIsRetriedAtTheNextTickAndLoggedOncePerStreak) {
  server.onSequence("PATCH", rootPath,
                    {fakeResponse{.status = 500, .body = R"({"error":"down"})"},
                     fakeResponse{.status = 500, .body = R"({"error":"down"})"}, fakeResponse{.body = "{}"}});
  start();
  setArmed(true);
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  // 30 s after the failure nothing is sent: the retry waits for the 60 s tick rather than a
  // shorter delay.
  pass(30s);
  EXPECT_EQ(beats(), 1u) << "a failure waits for the next tick";
  pass(30s);
  ASSERT_TRUE(eventually([&] { return beats() == 2; }));
  pass(60s);
  ASSERT_TRUE(eventually([&] { return beats() == 3; }));
  ASSERT_TRUE(clock.waitForSleepers(1));  // the third write's outcome logged
  // Two failed writes in a row give one line, and the success that ends the streak gives another.
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          R"(heartbeat failed: write heartbeat failed: status=500 body={"error":"down"})",
                          "heartbeat written again"}));
}

TEST_F(Heartbeat, ARefusedTokenIsRenewedForTheNextTick) {
  server.onSequence("PATCH", rootPath,
                    {fakeResponse{.status = 401, .body = R"({"error":"Auth token is expired"})"},
                     fakeResponse{.body = "{}"}});
  scriptRefresh();
  start();
  setArmed(true);
  // The 401 sends one request to the token endpoint without moving time.
  ASSERT_TRUE(eventually([&] { return requestsTo(tokenPath).size() == 1; }));
  pass(60s);
  ASSERT_TRUE(eventually([&] { return beats() == 2; }));
  EXPECT_EQ(requestsTo(rootPath).at(1).param("auth"), refreshedToken);
}

TEST_F(Heartbeat, SigningOutStopsIt) {
  start();
  setArmed(true);
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  state.endSession(sessionEnd::signedOut);
  pass(120s);
  EXPECT_EQ(beats(), 1u) << "signing out stops it";
}

}  // namespace
}  // namespace qv
