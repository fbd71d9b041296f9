// The backend client against the real local backend (localbackend/server.js, run by Node):
// the same wire formats the Firebase services speak, with nothing faked in the client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/firebase_client.h"
#include "base/clock.h"
#include "base/process.h"
#include "base/stop_signal.h"
#include "support/eventually.h"
#include "support/free_port.h"

namespace qv {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class LocalBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int port = testing::freeLoopbackPort();
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    auto started = ChildProcess::start({"node", QUIVVEL_SOURCE_DIR "/localbackend/server.js", "--port",
                                        std::to_string(port), "--memory", "--test-hooks"});
    ASSERT_TRUE(started.ok()) << started.err.text();
    server_ = started.value;
    ASSERT_TRUE(testing::eventually([&] {
      auto req = newHTTPRequest("GET", origin_ + "/companion/config.json");
      auto res = plain_.send(req.value);
      return res.ok() && res.value.status == 200;
    })) << "local backend did not start";
    client_ = std::make_unique<firebaseClient>(
        backendEndpoints{
            .rtdbBaseURL = origin_ + "/rtdb",
            .loginUserURL = origin_ + "/loginUser",
            .identityToolkitURL = origin_ + "/identitytoolkit/v1/accounts:",
            .secureTokenURL = origin_ + "/securetoken/v1/token",
            .googleAuthURL = origin_ + "/o/oauth2/v2/auth",
            .firebaseAPIKey = "AIzaSyQuivvelPlaceholderApiKey000000000",
            .googleClientID = "000000000000-quivvelplaceholderclientid000000.apps.googleusercontent.com",
        },
        5000ms, systemClock());
  }

  void TearDown() override {
    if (server_) {
      server_->kill(SIGTERM);
      server_->wait();
    }
  }

  // An account's Firebase ID token and uid, from the backend's test hook.
  std::pair<std::string, std::string> account(const std::string& email) {
    auto req = newHTTPRequest("POST", origin_ + "/__test/accounts", json{{"email", email}}.dump());
    req.value.setHeader("Content-Type", "application/json");
    auto res = plain_.send(req.value);
    EXPECT_TRUE(res.ok());
    json reply = json::parse(res.value.body);
    return {reply["idToken"], reply["uid"]};
  }

  std::string origin_;
  httpClient plain_{5000ms};
  // As the client's stream transport: no time-out.
  httpClient stream_{0ms};
  std::shared_ptr<ChildProcess> server_;
  std::unique_ptr<firebaseClient> client_;
};

TEST_F(LocalBackendTest, LogsInWritesReadsAndFollowsTheStream) {
  auto [idToken, uid] = account("owner@example.com");

  auto login = client_->loginUser(idToken, " mac-1 ", "Desk");
  ASSERT_TRUE(login.ok()) << login.err.text();
  EXPECT_EQ(login.value.uid, uid);
  EXPECT_EQ(login.value.email, "owner@example.com");
  EXPECT_EQ(login.value.sensitivity, "medium");
  EXPECT_EQ(login.value.notificationDelaySeconds, 5);
  EXPECT_EQ(login.value.activeMacDeviceId, "mac-1");

  // The listener's request: Accept text/event-stream, the 307 followed by the client.
  std::mutex mu;
  std::string streamed;
  int status = 0;
  StopSignal stop;
  std::thread listener([&, idToken = idToken, uid = uid] {  // clang 14 cannot capture a binding
    auto url = client_->userRecordURL(idToken, uid);
    auto req = newHTTPRequest("GET", url.value);
    req.value.setHeader("Accept", "text/event-stream");
    stream_.stream(req.value,
                   {.onResponse =
                        [&](const httpResponse& head) {
                          std::lock_guard lock(mu);
                          status = head.status;
                        },
                    .onData =
                        [&](std::string_view chunk) {
                          std::lock_guard lock(mu);
                          streamed += chunk;
                          return true;
                        }},
                   &stop);
  });
  auto streamHas = [&](const std::string& text) {
    std::lock_guard lock(mu);
    return streamed.find(text) != std::string::npos;
  };
  ASSERT_TRUE(testing::eventually([&] { return streamHas("event: put\ndata: {\"path\":\"/\""); }));

  EXPECT_TRUE(client_->setArmed(idToken, uid, true).ok());
  EXPECT_TRUE(client_->patchUserSettings(idToken, uid, json{{"sensitivity", "high"}}).ok());
  EXPECT_TRUE(client_->setAlertPending(idToken, uid, true).ok());
  auto alert = client_->getAlertState(idToken, uid);
  ASSERT_TRUE(alert.ok()) << alert.err.text();
  EXPECT_TRUE(alert.value.pending);
  EXPECT_TRUE(alert.value.setAt.has_value());
  EXPECT_TRUE(client_->disarm(idToken, uid).ok());

  auto state = client_->getUserState(idToken, uid);
  ASSERT_TRUE(state.ok()) << state.err.text();
  json record = json::parse(state.value);
  EXPECT_EQ(record["armed"], false);
  EXPECT_EQ(record["alertPending"], false);
  EXPECT_EQ(record["sensitivity"], "high");

  EXPECT_TRUE(testing::eventually([&] {
    return streamHas("event: put\ndata: {\"path\":\"/armed\",\"data\":true}") &&
           streamHas("event: patch\ndata: {\"path\":\"/\",\"data\":{\"sensitivity\":\"high\"}}") &&
           streamHas("\"data\":{\"alertPending\":false,\"alertPendingSetAt\":0,\"armed\":false}");
  })) << streamed;
  stop.close();
  listener.join();
  EXPECT_EQ(status, 200);

  // Values outside the value sets and server-owned members are refused as the rules say.
  Error refused = client_->patchUserSettings(idToken, uid, json{{"sensitivity", "loud"}});
  EXPECT_NE(refused.text().find("status=401"), std::string::npos) << refused.text();
  refused = client_->patchUserSettings(idToken, uid, json{{"activeMacDeviceId", "mine"}});
  EXPECT_NE(refused.text().find("status=401"), std::string::npos) << refused.text();
  EXPECT_EQ(refused.text().find(idToken), std::string::npos) << "no token in error texts";
}

}  // namespace
}  // namespace qv
