#include "sync/rtdb_fallback_poll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hostile_backend.h"
#include "sync/sync_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventStream;
using testing::eventually;
using testing::fakeResponse;
using testing::recordingBridge;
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

}  // namespace
}  // namespace qv
