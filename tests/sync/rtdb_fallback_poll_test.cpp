#include "sync/rtdb_fallback_poll.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
using testing::runningArmCountdowns;
using testing::sseEvent;

const std::string armedRecord = R"({"armed":true,"activeMacDeviceId":"this-device","sensitivity":"medium"})";

class FallbackPoll : public testing::syncTest {
 protected:
  size_t getsOfRecord() {
    size_t n = 0;
    for (const auto& r : requestsTo(recordPath())) n += r.method == "GET" ? 1u : 0u;
    return n;
  }
};

TEST_F(FallbackPoll, ReadsTheRecordEveryThreeSeconds) {
  server.onSequence("GET", recordPath(), {fakeResponse{.body = "null\n"}, fakeResponse{.body = armedRecord}});
  startPoll();

  expectSleep(3000ms);  // no record: skipped
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_TRUE(recordingBridge::updates().empty());

  expectSleep(3000ms);  // applied as a put of the whole record
  ASSERT_TRUE(eventually([&] { return lastUpdate().armed; }));
  EXPECT_EQ(logged(), std::vector<std::string>{"remote arm detected; starting keep-awake"});
  EXPECT_EQ(requestsTo(recordPath()).at(1).param("auth"), token);
}

TEST_F(FallbackPoll, AHostileRecordNeitherCrashesNorFloodsTheLog) {
  server.onSequence("GET", recordPath(),
                    {testing::deepRecord(10000), testing::hugeBody(size_t{400} << 20),
                     testing::floodingError(size_t{20} << 20), testing::floodingError(size_t{512} << 10)});
  startPoll();
  for (int tick = 0; tick < 4; ++tick) expectSleep(3000ms);
  ASSERT_TRUE(eventually([&] { return rtdbLines().size() == 3; }));

  const std::string tooLong = "RTDB fallback sync failed: get user state: Get \"" + server.url() +
                              recordPath() + "\": response body longer than 1048576 bytes";
  auto lines = rtdbLines();
  EXPECT_EQ(lines[0], tooLong);
  EXPECT_EQ(lines[1], tooLong);
  EXPECT_LT(lines[2].size(), 500u);
  EXPECT_EQ(lines[2].find('\n'), std::string::npos) << "no forged lines";
  EXPECT_EQ(lines[2].rfind(
                "RTDB fallback sync failed: get user state failed: status=500 body=Internal error\\n", 0),
            0u)
      << lines[2];
  EXPECT_EQ(logged().size(), 3u) << "the deep record was dropped without a word";
  EXPECT_TRUE(recordingBridge::updates().empty());
  EXPECT_FALSE(state.guard().armed);
}

TEST_F(FallbackPoll, RefusedTokenIsRefreshedAndLogged) {
  server.on("GET", recordPath(), fakeResponse{.status = 401, .body = R"({ "error" : "Permission denied" })"});
  scriptRefresh();
  startPoll();
  expectSleep(3000ms);
  ASSERT_TRUE(eventually([&] { return !rtdbLines().empty(); }));

  EXPECT_EQ(
      rtdbLines(),
      std::vector<std::string>{
          R"(RTDB fallback sync failed: get user state failed: status=401 body={ "error" : "Permission denied" })"});
  EXPECT_EQ(requestsTo(tokenPath).size(), 1u);
  EXPECT_EQ(state.session().idToken, refreshedToken);
  EXPECT_TRUE(recordingBridge::updates().empty()) << "nothing shown in the panel";
}

TEST_F(FallbackPoll, TheSameChangeFromStreamAndPollArmsOnce) {
  server.onSequence("GET", recordPath(), {eventStream(), fakeResponse{.body = armedRecord}});
  startListener();
  ASSERT_TRUE(server.waitForOpenStreams(1));
  startPoll();
  server.pushEvent("patch", R"({"path":"/","data":{"armed":true}})");
  ASSERT_TRUE(eventually([&] { return lastUpdate().armed; }));

  ASSERT_TRUE(clock.waitForSleepers(2));  // the poll and the countdown
  clock.advance(3s);
  ASSERT_TRUE(eventually([&] { return getsOfRecord() == 2; }));
  ASSERT_TRUE(clock.waitForSleepers(2));

  EXPECT_EQ(logged(), std::vector<std::string>{"remote arm detected; starting keep-awake"});
  EXPECT_EQ(runningArmCountdowns(), 1u);
}

TEST_F(FallbackPoll, ARecordReadBeforeASignOutIsNotApplied) {
  server.on("GET", recordPath(), fakeResponse{.body = armedRecord, .delay = 300ms});
  startPoll();
  expectSleep(3000ms);
  ASSERT_TRUE(server.waitForRequests(1));
  state.endSession(sessionEnd::signedOut);  // signed out while the read is under way
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_FALSE(state.guard().armed);
  EXPECT_TRUE(recordingBridge::updates().empty());
}

// The record is wrapped two levels deeper and then printed, which recursed level by level:
// a deeply nested record overflowed the stack (found by fuzzing). It is not applied.
TEST(FallbackPutPayload, WrapsTheRecordAndRefusesOneNestedPastTheLimit) {
  EXPECT_EQ(fallbackPutPayload(" {\"armed\":true} "), R"({"data":{"armed":true},"path":"/"})");
  EXPECT_EQ(fallbackPutPayload("null"), std::nullopt);
  EXPECT_EQ(fallbackPutPayload("<html>"), std::nullopt);
  std::string deep(30000, '[');
  deep += std::string(30000, ']');
  EXPECT_EQ(fallbackPutPayload("{\"armed\":" + deep + "}"), std::nullopt);
  EXPECT_EQ(fallbackPutPayload(std::string(31, '[') + std::string(31, ']')), std::nullopt);
  EXPECT_TRUE(fallbackPutPayload(std::string(30, '[') + std::string(30, ']')));
}

// The listener and the poll sharing one streamHealth, the stream served by a second
// server (as the database redirects streams), so the poll's reads are the only plain
// GETs of the record.
class PollWithStream : public testing::syncTest {
 protected:
  PollWithStream() {
    server.onSequence("GET", recordPath(),
                      {redirectTo(shard.url() + recordPath()), fakeResponse{.body = armedRecord}});
    shard.on("GET", recordPath(), eventStream(sseEvent("put", R"({"path":"/","data":null})")));
  }
  ~PollWithStream() override {
    stopWorkers();
    shard.endStreams(true);
    for (auto& w : workers) w.join();
  }

  void start() {
    workers.emplace_back([this] { runRTDBListener(state, syncClient, &stop, &health); });
    ASSERT_TRUE(shard.waitForOpenStreams(1));
    ASSERT_TRUE(eventually([&] { return health.trusted(clock.monotonic()); })) << "the stream's first event";
    workers.emplace_back([this] { runRTDBFallbackPoll(state, syncClient, &stop, &health); });
  }
  // The poll's reads: GETs of the record that do not ask for a stream.
  size_t pollReads() const {
    size_t n = 0;
    for (const auto& r : requestsTo(recordPath())) n += r.header("Accept") != "text/event-stream" ? 1u : 0u;
    return n;
  }
  // A keep-alive on the stream, seen by the listener before time moves on.
  void keepAlive(std::chrono::seconds expectedPeriod) {
    shard.pushEvent("keep-alive", "null");
    ASSERT_TRUE(eventually([&] { return health.keepAlivePeriod() == expectedPeriod; }));
  }
  // Moves virtual time tick by tick of the poll (it started at a tick), each time
  // waiting until the poll has looked and sleeps again.
  void pass(std::chrono::seconds d) {
    for (auto t = 0s; t < d; t += fallbackPollPeriod) {
      ASSERT_TRUE(clock.waitForSleepers(1));
      const uint64_t before = clock.sleepsBegun();
      clock.advance(fallbackPollPeriod);
      ASSERT_TRUE(clock.waitForSleepsBegun(before + 1)) << "the poll's next sleep";
    }
  }

  fakeServer shard;
  streamHealth health;
  std::vector<std::thread> workers;
};

TEST_F(PollWithStream, AHealthyStreamMeansNoPollAndAStalledOneBringsItBackWithinOnePeriod) {
  start();
  pass(21s);
  keepAlive(21s);  // the server shows its keep-alive period
  pass(24s);
  keepAlive(24s);  // (each period distinct, so the test knows the listener saw it)
  pass(15s);
  EXPECT_EQ(pollReads(), 0u) << "no poll in 60 s while keep-alives arrive";

  // Stalled: nothing more arrives. Trusted up to twice the period after the last
  // keep-alive (48 s from it, at 93 s), then the poll reads at its next 3 s tick.
  pass(33s);
  EXPECT_EQ(pollReads(), 0u);
  pass(3s);
  ASSERT_TRUE(eventually([&] { return pollReads() == 1; }));
  pass(3s);
  ASSERT_TRUE(eventually([&] { return pollReads() == 2; })) << "every 3 s while stalled";

  keepAlive(54s);  // the stream speaks again: the poll stops
  pass(9s);
  EXPECT_EQ(pollReads(), 2u);
}

TEST_F(PollWithStream, ADroppedStreamBringsThePollBackAtItsNextTick) {
  start();
  pass(9s);
  EXPECT_EQ(pollReads(), 0u);
  shard.endStreams(true);
  ASSERT_TRUE(eventually([&] { return !health.trusted(clock.monotonic()); }));
  // The listener now sleeps before it tries again, beside the poll.
  ASSERT_TRUE(clock.waitForSleepers(2));
  clock.advance(3s);
  ASSERT_TRUE(eventually([&] { return pollReads() >= 1; }));
}

TEST(StreamHealth, TrustsOnlyAConnectedStreamHeardFromWithinTwiceTheShownPeriod) {
  streamHealth h;
  const MonoTime t0{std::chrono::hours(1)};
  EXPECT_FALSE(h.trusted(t0)) << "never connected";
  h.event(false, t0);
  EXPECT_TRUE(h.trusted(t0 + 2 * assumedKeepAlivePeriod)) << "the assumed period until one is shown";
  EXPECT_FALSE(h.trusted(t0 + 2 * assumedKeepAlivePeriod + 1ms));
  h.event(true, t0 + 10s);
  EXPECT_EQ(h.keepAlivePeriod(), 10s);
  h.event(false, t0 + 15s);  // an ordinary event counts as heard, not as a period
  EXPECT_EQ(h.keepAlivePeriod(), 10s);
  EXPECT_TRUE(h.trusted(t0 + 35s));
  EXPECT_FALSE(h.trusted(t0 + 36s));
  h.ended();
  EXPECT_FALSE(h.trusted(t0 + 16s)) << "an ended stream is not trusted";
  h.event(false, t0 + 100s);
  EXPECT_TRUE(h.trusted(t0 + 120s)) << "reconnected; the shown period stays";
  EXPECT_FALSE(h.trusted(t0 + 121s));
}

}  // namespace
}  // namespace qv
