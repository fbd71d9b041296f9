/*
 * Tests runRTDBListener against the fake server's event streams on the user's record path, run on
 * a fixture worker with the fake clock. Each test scripts the responses to the record GET. It then
 * checks the state the events leave and the requests the listener sends (Accept header and auth
 * parameter). It also checks the activity-log lines, the panel messages seen through
 * recordingBridge, and, through expectSleep, the exact pause before each retry.
 */
#include "sync/rtdb_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/machine_texts.h"
#include "sync/sync_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventStream;
using testing::eventually;
using testing::fakeResponse;
using testing::fakeServer;
using testing::recordingBridge;
using testing::redirectTo;
using testing::sseEvent;

// Builds an event's data object by splicing strings without escaping: path must hold no quote and
// data must already be JSON, e.g. put("/armed", "true") gives {"path":"/armed","data":true}.
std::string put(const std::string& path, const std::string& data) {
  return R"({"path":")" + path + R"(","data":)" + data + "}";
}

class Listener : public testing::syncTest {
 protected:
  bool armed() { return state.guard().armed; }
  std::string sensitivity() { return state.settings().sensitivity; }
  // The state's part of the app's sign-out, wake-ups included.
  void signOut() { state.endSession(sessionEnd::signedOut); }
};

TEST_F(Listener, AppliesTheEventsOfTheStream) {
  // Before any event line, a data line belongs to no event.
  server.on("GET", recordPath(),
            eventStream("data: " + put("/armed", "true") + "\n\n" +
                        sseEvent("put", put("/", R"({"armed":false,"sensitivity":"high",)"
                                                 R"("activeMacDeviceId":"this-device"})"))));
  startListener();
  ASSERT_TRUE(eventually([&] { return sensitivity() == "high"; }));
  EXPECT_FALSE(armed());
  // The stream request asks for text/event-stream and carries the ID token as the auth query
  // parameter.
  auto get = requestsTo(recordPath()).at(0);
  EXPECT_EQ(get.header("Accept"), "text/event-stream");
  EXPECT_EQ(get.param("auth"), token);

  // A patch at the root merges armed=true into the record.
  server.pushEvent("patch", put("/", R"({"armed":true})"));
  // The listener's refresh and the countdown's first one; then the countdown waits.
  ASSERT_TRUE(eventually([&] {
    auto all = recordingBridge::updates();
    return std::count_if(all.begin(), all.end(), [](const auto& u) { return u.armed; }) == 2;
  }));
  // The countdown now sleeps on the clock, so no further updates arrive before the log is checked.
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(logged(), std::vector<std::string>{"remote arm detected; starting keep-awake"});

  // A keep-alive refreshes nothing: only the marker after it reaches the panel.
  const size_t refreshes = recordingBridge::updates().size();
  server.pushEvent("keep-alive", "null");
  server.pushEvent("put", put("/notificationSound", R"("bell")"));
  // The sound is shown as "Bell"; exactly one more update proves the keep-alive gave none.
  ASSERT_TRUE(eventually([&] { return lastUpdate().sound == "Bell"; }));
  EXPECT_EQ(recordingBridge::updates().size(), refreshes + 1);
}

TEST_F(Listener, FollowsThe307ToAnotherPort) {
  fakeServer shard;
  server.on("GET", recordPath(), redirectTo(shard.url() + recordPath()));
  shard.on("GET", recordPath(), eventStream(sseEvent("put", put("/sensitivity", R"("low")"))));
  startListener();
  ASSERT_TRUE(eventually([&] { return sensitivity() == "low"; }));

  ASSERT_EQ(shard.requestCount(), 1u);
  EXPECT_EQ(shard.requests()[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(shard.requests()[0].param("auth"), token);
  // shard is a local of the test body and is destroyed before the fixture's destructor would stop
  // the listener still reading from it.
  stopWorkers();  // before the shard goes away
}

TEST_F(Listener, RefusedTokenIsRefreshedAndTheStreamReopenedAtOnce) {
  server.onSequence(
      "GET", recordPath(),
      {fakeResponse{.status = 401, .body = R"({ "error" : "Permission denied" })"}, eventStream()});
  scriptRefresh();
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));

  auto gets = requestsTo(recordPath());
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].param("auth"), token);
  EXPECT_EQ(gets[1].param("auth"), refreshedToken);
  // The refresh uses the fixture's API key and the refresh-token grant with the stored refresh
  // token.
  auto refresh = requestsTo(tokenPath).at(0);
  EXPECT_EQ(refresh.param("key"), "test-api-key");
  EXPECT_NE(refresh.body.find("grant_type=refresh_token"), std::string::npos) << refresh.body;
  EXPECT_NE(refresh.body.find("refresh_token=refresh-1"), std::string::npos) << refresh.body;
  // No sleeper: after a refused token the listener reconnects without pausing.
  EXPECT_EQ(clock.sleepers(), 0u) << "no pause: the fake clock never moved";
  EXPECT_TRUE(recordingBridge::updates().empty()) << "no panel message";
  EXPECT_TRUE(rtdbLines().empty());
}

TEST_F(Listener, RevokedCredentialLeadsToARefreshAndANewStream) {
  server.onSequence("GET", recordPath(),
                    {eventStream(), fakeResponse{.status = 401, .body = "{}"}, eventStream()});
  scriptRefresh();
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));
  // The database names the reason, then closes the stream.
  server.pushEvent("auth_revoked", R"("credential is no longer valid")");
  server.endStreams();

  // The closed stream is logged and shown as "Temporary issue", then comes a 2 s pause; the next
  // GET is refused, the token refreshed, and the third GET opens a stream at once with the new
  // token.
  expectSleep(2000ms);
  ASSERT_TRUE(eventually([&] { return requestsTo(recordPath()).size() == 3; }));
  ASSERT_TRUE(server.waitForOpenStreams(1));
  EXPECT_EQ(requestsTo(recordPath())[2].param("auth"), refreshedToken);
  EXPECT_EQ(requestsTo(tokenPath).size(), 1u);
  EXPECT_EQ(rtdbLines(), std::vector<std::string>{"RTDB stream read failed: stream closed by server"});
  EXPECT_EQ(messages(), std::vector<std::string>{"Temporary issue"});
}

TEST_F(Listener, RetryDelaysAfterEachKindOfFailure) {
  // An empty ID token leaves the listener signed out, looking again every 5 s.
  testing::signInAs(state, "", uid, "refresh-1");
  server.onSequence("GET", recordPath(),
                    {
                        fakeResponse{.status = 500, .body = " oops \n"},  // then 1 s
                        fakeResponse{.drop = true},                       // then 1 s
                        eventStream(),                                    // ended: 2 s, and 2 s from then on
                        fakeResponse{.status = 503, .body = "busy"},      // 2 s
                        fakeResponse{.status = 403, .body = "{}"},        // refreshed: at once, 1 s again
                        fakeResponse{.status = 500, .body = "oops"},      // 1 s
                        eventStream(),
                    });
  scriptRefresh();
  startListener();

  // Signed out: looks again after 5 s.
  ASSERT_TRUE(clock.waitForSleepers(1));
  // At 4999 ms it still sleeps; signing in then and moving 1 ms more brings the first GET at
  // exactly 5 s.
  clock.advance(4999ms);
  EXPECT_EQ(clock.sleepers(), 1u);
  signIn();
  clock.advance(1ms);
  ASSERT_TRUE(server.waitForRequests(1));

  expectSleep(1000ms);
  expectSleep(1000ms);
  ASSERT_TRUE(server.waitForOpenStreams(1));
  server.endStreams();
  // After the stream ends the delay is 2 s, and the 503 keeps it at 2 s; the 403 is answered by a
  // refresh and an immediate GET, whose 500 brings the delay back to 1 s.
  expectSleep(2000ms);
  expectSleep(2000ms);
  expectSleep(1000ms);
  ASSERT_TRUE(eventually([&] { return requestsTo(recordPath()).size() == 7; }));
  ASSERT_TRUE(server.waitForOpenStreams(1));

  const std::string url = server.url() + recordPath();
  auto lines = rtdbLines();
  ASSERT_EQ(lines.size(), 5u);
  // The 500's body " oops \n" is trimmed to "oops"; the 403 gives no line, so five failures give
  // five lines and five panel messages.
  EXPECT_EQ(lines[0], "RTDB listener status=500 body=oops");
  EXPECT_EQ(lines[1].rfind("RTDB listener connect failed: Get \"" + url + "\": ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "RTDB stream read failed: stream closed by server");
  EXPECT_EQ(lines[3], "RTDB listener status=503 body=busy");
  EXPECT_EQ(lines[4], "RTDB listener status=500 body=oops");
  // No line may contain the ID token, although it travels in the request URL.
  for (const auto& l : lines) EXPECT_EQ(l.find(token), std::string::npos) << l;
  EXPECT_EQ(messages(), std::vector<std::string>(5, "Temporary issue"));
}

TEST_F(Listener, ALoginOnAnotherMacSignsOutAndEndsTheStream) {
  server.on("GET", recordPath(),
            eventStream(sseEvent("put", put("/", R"({"armed":false,"activeMacDeviceId":"other-device"})"))));
  startListener();
  ASSERT_TRUE(
      eventually([&] { return lastUpdate().message == std::string(machineText.signedOutElsewhere); }));
  {
    // The login on another device clears all three session values.
    const sessionSnapshot now = state.session();
    EXPECT_EQ(now.idToken, "");
    EXPECT_EQ(now.uid, "");
    EXPECT_EQ(now.refreshToken, "");
  }
  ASSERT_TRUE(clock.waitForSleepers(1)) << "the listener left the stream and waits for a sign-in";
  // A keep-alive pushed to the abandoned stream must find it closed and add no message after the
  // sign-out one.
  server.pushEvent("keep-alive", "null");
  EXPECT_TRUE(eventually([&] { return server.openStreams() == 0; }));
  EXPECT_EQ(lastUpdate().message, std::string(machineText.signedOutElsewhere)) << "no error after it";
}

TEST_F(Listener, SignOutClosesTheStreamAndItsEventsNoLongerApply) {
  server.on("GET", recordPath(), eventStream());
  // Scripted in advance for the account that signs in later.
  server.on("GET", "/rtdb/users/uid-2.json", eventStream());
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));

  signOut();
  // The listener leaves the stream at once and naps, signed out.
  ASSERT_TRUE(clock.waitForSleepers(1));
  // An event pushed after sign-out must neither arm, log, nor reach the panel.
  server.pushEvent("patch", put("/", R"({"armed":true})"));
  EXPECT_TRUE(eventually([&] { return server.openStreams() == 0; }));
  EXPECT_FALSE(armed());
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(recordingBridge::updates().empty()) << "an ended session reports nothing";

  // The next account gets a stream of its own.
  testing::signInAs(state, "id-token-3", "uid-2");
  // The signed-out listener looks again after 5 s and opens a stream for uid-2 with that account's
  // token.
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return requestsTo("/rtdb/users/uid-2.json").size() == 1; }));
  EXPECT_EQ(requestsTo("/rtdb/users/uid-2.json")[0].param("auth"), "id-token-3");
}

}  // namespace
}  // namespace qv
