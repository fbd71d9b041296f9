// What the token and session tests share: a state on a fake clock, a backend client
// pointed at a fake server (secure token, loginUser, Identity Toolkit, the consent
// page), an in-memory secret store, stand-in keep-awake and a private activity log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_services.h"
#include "app/session.h"
#include "app/state.h"
#include "app/testing_hooks.h"
#include "backend/firebase_client.h"
#include "backend/secret_store.h"
#include "support/fake_server.h"
#include "support/memory_secret_store.h"
#include "support/recording_bridge.h"
#include "support/standins.h"
#include "support/state_setup.h"

namespace qv::testing {

// The fake clock, counting the sleeps that begin on it: a worker that starts its next
// sleep is done with what it woke for.
class sleepCountingClock final : public Clock {
 public:
  explicit sleepCountingClock(FakeClock& fake) : fake_(fake) {}
  WallTime now() const override { return fake_.now(); }
  MonoTime monotonic() const override { return fake_.monotonic(); }
  void sleepFor(std::chrono::nanoseconds d) override {
    ++sleeps_;
    fake_.sleepFor(d);
  }
  size_t sleeps() const { return sleeps_.load(); }

 private:
  FakeClock& fake_;
  std::atomic<size_t> sleeps_{0};
};

class sessionTest : public ::testing::Test {
 protected:
  static constexpr const char* tokenPath = "/securetoken/v1/token";
  static constexpr const char* loginPath = "/loginUser";
  static constexpr const char* idpPath = "/identitytoolkit/v1/accounts:signInWithIdp";

  sessionTest() {
    standins.add("systemd-inhibit", "exec tail --pid=$PPID -f /dev/null");
    recordingBridge::reset();
    resetSessionNotices();
    state.setDevice("device-1", "Owner's laptop");
    setDefaultSettings(state);
  }

  ~sessionTest() override {
    stopKeepAwake(state);
    waitForKeepAwakeWatchers();
  }

  // A state that is signed in as uid-1 with the given tokens.
  void signedInWith(const std::string& idToken, const std::string& refreshToken) {
    signInAs(state, idToken, "uid-1", refreshToken, "owner@example.com");
  }

  static std::string loginAnswer(const nlohmann::json& overrides = nlohmann::json::object()) {
    nlohmann::json j = {{"uid", "uid-1"},
                        {"email", "owner@example.com"},
                        {"armed", false},
                        {"autoArmOnLock", true},
                        {"notificationDelaySeconds", 10},
                        {"sensitivity", "high"},
                        {"notificationSound", "bell"},
                        {"activeMacDeviceId", "device-1"},
                        {"activeMacDeviceName", "Owner's laptop"}};
    j.update(overrides);
    return j.dump();
  }

  std::vector<recordedRequest> requestsTo(const std::string& path) const {
    std::vector<recordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  // The activity log's messages without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(logDir_.file("quivvel.log")));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& u : recordingBridge::updates()) out.push_back(u.message);
    return out;
  }

  static panelUpdate lastUpdate() {
    auto all = recordingBridge::updates();
    return all.empty() ? panelUpdate{} : all.back();
  }

  bool keepAwakeRuns() {
    MutexLock lock(state.mu);
    return state.keepAwake.child() != nullptr;
  }

 private:
  tempDir logDir_;
  scopedEnv tmpdir_{"TMPDIR", logDir_.path().c_str()};

 protected:
  standinPath standins;
  fakeServer server;
  FakeClock clock;
  sleepCountingClock stateClock{clock};
  appState state{stateClock};
  memorySecretStore secrets;
  scopedSecretStore useSecrets{secrets};
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb",
                                         .loginUserURL = server.url() + loginPath,
                                         .identityToolkitURL = server.url() + "/identitytoolkit/v1/accounts:",
                                         .secureTokenURL = server.url() + tokenPath,
                                         .googleAuthURL = server.url() + "/o/oauth2/v2/auth",
                                         .firebaseAPIKey = "AIzaTestKey",
                                         .googleClientID = "client-1"},
                        std::chrono::seconds(5), clock};
};

}  // namespace qv::testing
