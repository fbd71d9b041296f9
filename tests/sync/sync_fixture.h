// The realtime workers against the fake server: a signed-in state on a fake clock, a
// client that also knows the secure-token endpoint, and the listener and fallback poll
// on workers of their own that the fixture stops at the end.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/protection_fixture.h"
#include "base/stop_signal.h"
#include "sync/rtdb_fallback_poll.h"
#include "sync/rtdb_listener.h"

namespace qv::testing {

class syncTest : public protectionTest {
 protected:
  static constexpr const char* refreshedToken = "id-token-2";
  static constexpr const char* tokenPath = "/v1/token";

  syncTest() {
    state.setDevice("this-device", "");
    signInAs(state, token, uid, "refresh-1");
    signIn();
  }

  ~syncTest() override { stopWorkers(); }

  // Ends the workers; a wait on the clock in progress returns at once.
  void stopWorkers() {
    stop.close();
    clock.setAutoAdvance(true);
    for (auto& w : workers_) w.join();
    workers_.clear();
  }

  void startListener() {
    workers_.emplace_back([this] { runRTDBListener(state, syncClient, &stop); });
  }
  void startPoll() {
    workers_.emplace_back([this] { runRTDBFallbackPoll(state, syncClient, &stop); });
  }

  // The secure-token endpoint hands out `refreshedToken`.
  void scriptRefresh() {
    server.on(
        "POST", tokenPath,
        fakeResponse{.body = std::string(R"({"id_token":")") + refreshedToken +
                             R"(","refresh_token":"refresh-2","user_id":"uid-1","expires_in":"3600"})"});
  }

  // Waits until the one worker sleeps, checks that it sleeps for exactly `d` of the fake
  // clock, lets it go on and waits for the request it then sends. The worker's previous
  // wake-up must have been seen (through a request) before.
  void expectSleep(std::chrono::milliseconds d) {
    const size_t before = server.requestCount();
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(d - std::chrono::milliseconds(1));
    EXPECT_EQ(clock.sleepers(), 1u) << "woke before " << d.count() << " ms";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.waitForRequests(before + 1));
  }

  std::vector<recordedRequest> requestsTo(const std::string& path) const {
    std::vector<recordedRequest> out;
    for (auto& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The listener's and the poll's own lines of the activity log.
  std::vector<std::string> rtdbLines() const {
    std::vector<std::string> out;
    for (auto& l : logged()) {
      if (l.rfind("RTDB ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& u : recordingBridge::updates()) out.push_back(u.message);
    return out;
  }

  firebaseClient syncClient{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb",
                                             .secureTokenURL = server.url() + tokenPath,
                                             .firebaseAPIKey = "test-api-key"},
                            std::chrono::seconds(5), clock};
  StopSignal stop;

 private:
  std::vector<std::thread> workers_;
};

}  // namespace qv::testing
