// A signed-in-capable state on a fake clock, a backend client pointed at a fake server,
// stand-in keep-awake and a private activity log: what the arming and settings tests
// share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/arming.h"
#include "app/host_services.h"
#include "app/state.h"
#include "app/testing_hooks.h"
#include "backend/firebase_client.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/recording_bridge.h"
#include "support/standins.h"
#include "support/state_setup.h"

namespace qv::testing {

class protectionTest : public ::testing::Test {
 protected:
  static constexpr const char* token = "id-token-1";
  static constexpr const char* uid = "uid-1";

  protectionTest() {
    // Holds "the machine awake" until killed or until the test process ends.
    standins_.add("systemd-inhibit",
                  "echo \"$*\" >> " + keepAwakeCalls() + "\nexec tail --pid=$PPID -f /dev/null");
    // The database accepts every write unless a test scripts otherwise.
    server.on("PUT", armedPath(), fakeResponse{.body = "true"});
    server.on("PATCH", recordPath(), fakeResponse{.body = "{}"});
    recordingBridge::reset();
    setDefaultSettings(state);
  }

  ~protectionTest() override {
    // Workers outlive the calls that start them; none may touch the state after this.
    setArmed(state, false);
    EXPECT_TRUE(eventually([&] {
      if (runningArmCountdowns() == 0) return true;
      clock.advance(std::chrono::seconds(1));
      return false;
    }));
    stopKeepAwake(state);
    waitForKeepAwakeWatchers();
  }

  // A new session of `token` and `uid`, keeping the refresh token and e-mail the state has.
  void signIn(bool motionReady = true) {
    const sessionSnapshot now = state.session();
    signInAs(state, token, uid, now.refreshToken, now.email);
    if (motionReady) {
      state.markMotionReady();
    } else {
      state.markMotionFailed("");
    }
  }

  std::string recordPath() const { return std::string("/rtdb/users/") + uid + ".json"; }
  std::string armedPath() const { return std::string("/rtdb/users/") + uid + "/armed.json"; }

  std::string keepAwakeCalls() const { return standins_.dir() + "/keep-awake.calls"; }
  bool keepAwakeRuns() {
    MutexLock lock(state.mu);
    return state.keepAwake.child() != nullptr;
  }

  // The activity log's messages without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(logDir_.file("quivvel.log")));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  static panelUpdate lastUpdate() {
    auto all = recordingBridge::updates();
    return all.empty() ? panelUpdate{} : all.back();
  }

  static nlohmann::json bodyOf(const recordedRequest& r) { return nlohmann::json::parse(r.body); }

 private:
  tempDir logDir_;
  scopedEnv tmpdir_{"TMPDIR", logDir_.path().c_str()};
  standinPath standins_;

 protected:
  fakeServer server;
  FakeClock clock;
  appState state{clock};
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb"}, std::chrono::seconds(5),
                        clock};
};

}  // namespace qv::testing
