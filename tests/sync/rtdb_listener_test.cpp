#include "sync/rtdb_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/last_error.h"
#include "app/machine_texts.h"
#include "app/session.h"
#include "support/hostile_backend.h"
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
  auto get = requestsTo(recordPath()).at(0);
  EXPECT_EQ(get.header("Accept"), "text/event-stream");
  EXPECT_EQ(get.param("auth"), token);

  server.pushEvent("patch", put("/", R"({"armed":true})"));
  // The listener's refresh and the countdown's first one; then the countdown waits.
  ASSERT_TRUE(eventually([&] {
    auto all = recordingBridge::updates();
    return std::count_if(all.begin(), all.end(), [](const auto& u) { return u.armed; }) == 2;
  }));
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(logged(), std::vector<std::string>{"remote arm detected; starting keep-awake"});

  // A keep-alive refreshes nothing: only the marker after it reaches the panel.
  const size_t refreshes = recordingBridge::updates().size();
  server.pushEvent("keep-alive", "null");
  server.pushEvent("put", put("/notificationSound", R"("bell")"));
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
  auto refresh = requestsTo(tokenPath).at(0);
  EXPECT_EQ(refresh.param("key"), "test-api-key");
  EXPECT_NE(refresh.body.find("grant_type=refresh_token"), std::string::npos) << refresh.body;
  EXPECT_NE(refresh.body.find("refresh_token=refresh-1"), std::string::npos) << refresh.body;
  EXPECT_EQ(clock.sleepers(), 0u) << "no pause: the fake clock never moved";
  EXPECT_TRUE(recordingBridge::updates().empty()) << "no panel message";
  EXPECT_TRUE(rtdbLines().empty());
}

TEST_F(Listener, TheDatabaseEndingAStreamIsARoutineReconnectNotAFailure) {
  const std::string nothing = sseEvent("put", R"({"path":"/","data":null})");
  server.onSequence("GET", recordPath(),
                    {
                        // The token expired: the database names the reason (and closes).
                        eventStream(sseEvent("auth_revoked", R"("credential is no longer valid")")),
                        // A read no longer allowed, after an event.
                        eventStream(nothing + sseEvent("cancel", "null")),
                        // The same again at once, with nothing in between.
                        eventStream(sseEvent("cancel", "null")),
                        eventStream(),
                    });
  scriptRefresh();
  startListener();
  ASSERT_TRUE(eventually([&] { return requestsTo(recordPath()).size() == 3; }))
      << "reconnected at once twice, without the clock moving";
  expectSleep(1000ms);  // the retry delay before asking once more
  ASSERT_TRUE(server.waitForOpenStreams(1));

  auto streams = requestsTo(recordPath());
  ASSERT_EQ(streams.size(), 4u);
  EXPECT_EQ(streams[0].param("auth"), token);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(streams[i].param("auth"), refreshedToken) << i;
  EXPECT_EQ(requestsTo(tokenPath).size(), 1u) << "renewed only for the expired token";
  EXPECT_TRUE(rtdbLines().empty());
  EXPECT_TRUE(messages().empty()) << "nothing to tell the owner";
}

TEST_F(Listener, ARefusedRefreshEndsTheSessionInsteadOfAskingAgainEverySecond) {
  server.on("GET", recordPath(), fakeResponse{.status = 401, .body = R"({"error":"Auth token is expired"})"});
  server.on("POST", tokenPath,
            fakeResponse{.status = 400, .body = R"({"error":{"message":"TOKEN_EXPIRED"}})"});
  startListener();
  ASSERT_TRUE(server.waitForRequests(2));
  for (int i = 0; i < 6; ++i) {  // 30 s: signed out, the listener looks every 5 s
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(5s);
  }
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(requestsTo(tokenPath).size(), 1u);
  EXPECT_EQ(requestsTo(recordPath()).size(), 1u);
  EXPECT_FALSE(state.session().signedIn());
  EXPECT_EQ(messages(), std::vector<std::string>{sessionExpiredMessage});
  EXPECT_TRUE(rtdbLines().empty());
}

TEST_F(Listener, AFailureThatLastsAMinuteIsToldOnce) {
  server.on("GET", recordPath(), fakeResponse{.status = 503, .body = "busy"});
  startListener();
  ASSERT_TRUE(server.waitForRequests(1));
  for (int i = 0; i < 62; ++i) expectSleep(1000ms);
  auto shown = messages();
  ASSERT_GE(shown.size(), 62u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), lastingIssueMessage), 1);
  EXPECT_EQ(shown[60], lastingIssueMessage) << "60 s after the first failure";
  EXPECT_EQ(shown[59], "Temporary issue");
  EXPECT_EQ(shown[61], "Temporary issue") << "the panel line goes on as before";
  EXPECT_GE(rtdbLines().size(), 62u) << "every failure is in the log";
}

TEST_F(Listener, RetryDelaysAfterEachKindOfFailure) {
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
  clock.advance(4999ms);
  EXPECT_EQ(clock.sleepers(), 1u);
  signIn();
  clock.advance(1ms);
  ASSERT_TRUE(server.waitForRequests(1));

  expectSleep(1000ms);
  expectSleep(1000ms);
  ASSERT_TRUE(server.waitForOpenStreams(1));
  server.endStreams();
  expectSleep(2000ms);
  expectSleep(2000ms);
  expectSleep(1000ms);
  ASSERT_TRUE(eventually([&] { return requestsTo(recordPath()).size() == 7; }));
  ASSERT_TRUE(server.waitForOpenStreams(1));

  // Every sleep, in order: a worker that woke early and slept again would add one.
  using std::chrono::nanoseconds;
  EXPECT_EQ(sleeps.sleeps(), (std::vector<nanoseconds>{5s, 1s, 1s, 2s, 2s, 1s}));

  const std::string url = server.url() + recordPath();
  auto lines = rtdbLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "RTDB listener status=500 body=oops");
  EXPECT_EQ(lines[1].rfind("RTDB listener connect failed: Get \"" + url + "\": ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "RTDB stream read failed: stream closed by server");
  EXPECT_EQ(lines[3], "RTDB listener status=503 body=busy");
  EXPECT_EQ(lines[4], "RTDB listener status=500 body=oops");
  for (const auto& l : lines) EXPECT_EQ(l.find(token), std::string::npos) << l;
  EXPECT_EQ(messages(), std::vector<std::string>(5, "Temporary issue"));
}

TEST_F(Listener, AHostileStreamNeitherCrashesNorFloodsTheLog) {
  server.onSequence("GET", recordPath(),
                    {testing::deepRecordStream(10000), testing::floodingError(size_t{20} << 20),
                     testing::endlessEventLine(), eventStream()});
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));
  server.endStreams();  // the deep event has been read by now: events arrive in order
  expectSleep(2000ms);
  expectSleep(2000ms);
  expectSleep(2000ms);
  ASSERT_TRUE(server.waitForOpenStreams(1));

  auto lines = rtdbLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RTDB stream read failed: stream closed by server");
  EXPECT_EQ(
      lines[1].rfind("RTDB listener status=500 body=Internal error\\n2026-01-01T00:00:00Z remote disarm", 0),
      0u)
      << lines[1].substr(0, 200);
  EXPECT_NE(lines[1].find("(4096 bytes in all)"), std::string::npos) << "the body was read no further";
  EXPECT_EQ(lines[1].find('\n'), std::string::npos);
  EXPECT_LT(lines[1].size(), 500u);
  EXPECT_EQ(lines[2], "RTDB stream read failed: event stream line longer than 1048576 bytes");
  EXPECT_FALSE(state.guard().armed) << "the deep record was dropped";
}

TEST_F(Listener, ALoginOnAnotherMacSignsOutAndEndsTheStream) {
  server.on("GET", recordPath(),
            eventStream(sseEvent("put", put("/", R"({"armed":false,"activeMacDeviceId":"other-device"})"))));
  startListener();
  ASSERT_TRUE(
      eventually([&] { return lastUpdate().message == std::string(machineText.signedOutElsewhere); }));
  {
    const sessionSnapshot now = state.session();
    EXPECT_EQ(now.idToken, "");
    EXPECT_EQ(now.uid, "");
    EXPECT_EQ(now.refreshToken, "");
  }
  ASSERT_TRUE(clock.waitForSleepers(1)) << "the listener left the stream and waits for a sign-in";
  server.pushEvent("keep-alive", "null");
  EXPECT_TRUE(eventually([&] { return server.openStreams() == 0; }));
  EXPECT_EQ(lastUpdate().message, std::string(machineText.signedOutElsewhere)) << "no error after it";
}

TEST_F(Listener, SignOutClosesTheStreamAndItsEventsNoLongerApply) {
  server.on("GET", recordPath(), eventStream());
  server.on("GET", "/rtdb/users/uid-2.json", eventStream());
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));

  signOut();
  // The listener leaves the stream at once and naps, signed out.
  ASSERT_TRUE(clock.waitForSleepers(1));
  server.pushEvent("patch", put("/", R"({"armed":true})"));
  EXPECT_TRUE(eventually([&] { return server.openStreams() == 0; }));
  EXPECT_FALSE(armed());
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(recordingBridge::updates().empty()) << "an ended session reports nothing";

  // The next account gets a stream of its own.
  testing::signInAs(state, "id-token-3", "uid-2");
  clock.advance(5s);
  ASSERT_TRUE(eventually([&] { return requestsTo("/rtdb/users/uid-2.json").size() == 1; }));
  EXPECT_EQ(requestsTo("/rtdb/users/uid-2.json")[0].param("auth"), "id-token-3");
}

}  // namespace
}  // namespace qv
