#include "backend/firebase_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/url_text.h"
#include "support/fake_server.h"
#include "support/free_port.h"

namespace qv {
namespace {

using json = nlohmann::json;
using testing::fakeResponse;
using testing::fakeServer;
using testing::recordedRequest;
using namespace std::chrono_literals;

constexpr const char* token = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1aWQtMSJ9.c2lnbmF0dXJl-_x";
constexpr const char* uid = "uid-1";

backendEndpoints endpointsAt(const std::string& origin) {
  backendEndpoints e;
  e.rtdbBaseURL = origin + "/rtdb";
  e.loginUserURL = origin + "/loginUser";
  return e;
}

// One backend call as the tables below drive it.
struct call {
  const char* name;
  const char* method;
  std::string path;
  bool loginStyle;  // bearer header and "login failed: " + reason instead of the record rules
  std::function<json(const FakeClock&)> expectedBody;  // null for GET
  const char* createText;
  const char* transportText;
  const char* refusedText;  // followed by "status=<code> body=<body>" (or the body for login)
  std::function<Error(firebaseClient&, const std::string& idToken, const std::string& uid)> run;
};

int64_t millis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::vector<call> allCalls() {
  const std::string record = std::string("/rtdb/users/") + uid + ".json";
  return {
      {"setArmedTrue", "PUT", std::string("/rtdb/users/") + uid + "/armed.json", false,
       [](const FakeClock&) { return json(true); }, "create set-armed request", "set armed",
       "set armed failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) { return c.setArmed(t, u, true); }},
      {"setArmedFalse", "PUT", std::string("/rtdb/users/") + uid + "/armed.json", false,
       [](const FakeClock&) { return json(false); }, "create set-armed request", "set armed",
       "set armed failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) { return c.setArmed(t, u, false); }},
      {"setAlertPendingTrue", "PATCH", record, false,
       [](const FakeClock& clk) {
         return json{{"alertPending", true}, {"alertPendingSetAt", millis(clk.now())}};
       },
       "create set-alert-pending request", "set alert pending", "set alert pending failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) {
         return c.setAlertPending(t, u, true);
       }},
      {"setAlertPendingFalse", "PATCH", record, false,
       [](const FakeClock&) {
         return json{{"alertPending", false}, {"alertPendingSetAt", 0}};
       },
       "create set-alert-pending request", "set alert pending", "set alert pending failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) {
         return c.setAlertPending(t, u, false);
       }},
      {"disarm", "PATCH", record, false,
       [](const FakeClock&) {
         return json{{"armed", false}, {"alertPending", false}, {"alertPendingSetAt", 0}};
       },
       "create disarm request", "disarm", "disarm failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) { return c.disarm(t, u); }},
      {"patchUserSettings", "PATCH", record, false,
       [](const FakeClock&) {
         return json{{"notificationDelaySeconds", 10}};
       },
       "create patch-user-settings request", "patch user settings", "patch user settings failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) {
         return c.patchUserSettings(t, u, json{{"notificationDelaySeconds", 10}});
       }},
      {"getUserState", "GET", record, false, nullptr, "create get-user-state request", "get user state",
       "get user state failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) {
         return c.getUserState(t, u).err;
       }},
      {"getAlertState", "GET", record, false, nullptr, "create get-alert-state request", "get alert state",
       "get alert state failed: ",
       [](firebaseClient& c, const std::string& t, const std::string& u) {
         return c.getAlertState(t, u).err;
       }},
      {"loginUser", "POST", "/loginUser", true,
       [](const FakeClock&) {
         return json{{"deviceId", "dev-1"}, {"deviceName", "Work Laptop"}};
       },
       "create login request", "login user", "login failed: ",
       [](firebaseClient& c, const std::string& t, const std::string&) {
         return c.loginUser(t, "  dev-1\n", " Work Laptop ").err;
       }},
  };
}

class FirebaseClientTest : public ::testing::Test {
 protected:
  fakeServer server;
  FakeClock clock;
  firebaseClient client{endpointsAt(server.url()), 2s, clock};
};

TEST_F(FirebaseClientTest, EveryCallSendsItsRequestAndSucceedsOn200And204) {
  for (const call& c : allCalls()) {
    for (int status : {200, 204}) {
      SCOPED_TRACE(std::string(c.name) + " status " + std::to_string(status));
      server.on(c.method, c.path, fakeResponse{.status = status, .body = status == 204 ? "" : "{}"});
      size_t before = server.requestCount();
      Error err = c.run(client, token, uid);
      if (c.loginStyle && status == 204) {
        // loginUser must answer a record: no body is the parser's error.
        EXPECT_EQ(err.text().rfind("[json.exception.parse_error.101]", 0), 0u) << err.text();
      } else {
        EXPECT_FALSE(err) << err.text();
      }
      ASSERT_EQ(server.requestCount(), before + 1);
      const recordedRequest got = server.requests().back();
      EXPECT_EQ(got.method, c.method);
      EXPECT_EQ(got.path, c.path);
      if (c.loginStyle) {
        EXPECT_EQ(got.header("Authorization"), std::string("Bearer ") + token);
        EXPECT_EQ(got.query, "");
      } else {
        EXPECT_EQ(got.query, std::string("auth=") + token);
        EXPECT_FALSE(got.hasHeader("Authorization"));
      }
      if (c.expectedBody) {
        EXPECT_EQ(got.header("Content-Type"), "application/json");
        EXPECT_EQ(json::parse(got.body), c.expectedBody(clock));
      } else {
        EXPECT_FALSE(got.hasHeader("Content-Type"));
        EXPECT_EQ(got.body, "");
      }
    }
  }
}

TEST_F(FirebaseClientTest, RefusedStatusGivesStatusAndBodyAsReceived) {
  const std::string body = "{\n  \"error\" : \"Permission denied\"\n}\n";
  for (const call& c : allCalls()) {
    for (int status : {404, 500, 401}) {
      SCOPED_TRACE(std::string(c.name) + " status " + std::to_string(status));
      server.on(c.method, c.path, fakeResponse{.status = status, .body = body});
      Error err = c.run(client, token, uid);
      const std::string want =
          c.loginStyle ? std::string(c.refusedText) + body
                       : std::string(c.refusedText) + "status=" + std::to_string(status) + " body=" + body;
      EXPECT_EQ(err.text(), want);
    }
  }
}

TEST(FirebaseClientTransport, DefaultClientGivesRequestsFifteenSecondsAndTheStreamNoLimit) {
  firebaseClient client;
  EXPECT_EQ(client.requestTimeout(), std::chrono::seconds(15));
  EXPECT_EQ(client.streamTimeout(), std::chrono::milliseconds(0));
  EXPECT_EQ(&client.clock(), &systemClock());
}

TEST(FirebaseClientTransport, ClosedPortTimeOutAndDroppedConnectionGiveTheTransportTextWithoutToken) {
  fakeServer server;
  FakeClock clock;
  const std::string closedOrigin = "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
  struct situation {
    const char* name;
    std::string origin;
    fakeResponse script;
    const char* detail;  // a piece of the transport's own text
  };
  const situation situations[] = {
      {"closed port", closedOrigin, {}, "onnect"},
      {"time-out", server.url(), fakeResponse{.delay = 10s}, "timed out"},
      {"dropped", server.url(), fakeResponse{.drop = true}, ""},
  };
  for (const situation& s : situations) {
    firebaseClient client(endpointsAt(s.origin), 150ms, clock);
    for (const call& c : allCalls()) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.name);
      server.on(c.method, c.path, s.script);
      Error err = c.run(client, token, uid);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.text().rfind(std::string(c.transportText) + ": ", 0), 0u) << err.text();
      EXPECT_NE(err.text().find("\"" + s.origin + c.path + "\""), std::string::npos)
          << "quotes the URL without its query: " << err.text();
      EXPECT_NE(err.text().find(s.detail), std::string::npos) << err.text();
      EXPECT_EQ(err.text().find(token), std::string::npos) << err.text();
      EXPECT_EQ(err.text().find('?'), std::string::npos) << err.text();
      EXPECT_TRUE(err.cause()) << "the transport error stays retrievable";
    }
  }
}

TEST_F(FirebaseClientTest, TokensNeedingEscapesTravelIntactAndNeverShowInErrors) {
  const std::string tokens[] = {
      "a+b/c=d&e?f#g h%25i\"j",
      "tok\xC3\xA9n-with-\x01-control",
      "line\r\nX-Injected: 1",
  };
  for (const std::string& t : tokens) {
    for (const call& c : allCalls()) {
      SCOPED_TRACE(std::string(c.name) + " token " + t);
      server.on(c.method, c.path, fakeResponse{.status = 500, .body = "nope"});
      size_t before = server.requestCount();
      Error err = c.run(client, t, uid);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.text().find(t), std::string::npos) << err.text();
      EXPECT_EQ(err.text().find(queryEscape(t)), std::string::npos) << err.text();
      if (server.requestCount() > before && !c.loginStyle) {
        EXPECT_EQ(server.requests().back().param("auth"), t) << "the token arrives unchanged";
      }
    }
  }
  // A header value must not be able to carry another header.
  for (const recordedRequest& r : server.requests()) EXPECT_FALSE(r.hasHeader("X-Injected"));
}

TEST_F(FirebaseClientTest, UidThatCouldChangeThePathIsRefusedBeforeAnyRequest) {
  const std::string bad[] = {"",
                             "/",
                             ".",
                             "..",
                             "a/b",
                             "a#b",
                             "a$b",
                             "a[b",
                             "a]b",
                             "a?b",
                             "a%2Fb",
                             "a\nb",
                             std::string("a\0b", 3),
                             "a\x7f"
                             "b"};
  for (const call& c : allCalls()) {
    if (c.loginStyle) continue;
    for (const std::string& u : bad) {
      SCOPED_TRACE(std::string(c.name) + " uid " + u);
      Error err = c.run(client, token, u);
      EXPECT_EQ(err.text(), std::string(c.createText) + ": invalid uid");
    }
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FirebaseClientTest, UidCharactersThatCannotChangeThePathAreSentEncoded) {
  server.on("PUT", "/rtdb/users/a%20b%C3%A9.x/armed.json", fakeResponse{});
  EXPECT_FALSE(client.setArmed(token, "a b\xC3\xA9.x", true));
  server.on("GET", "/rtdb/users/....json", fakeResponse{});
  EXPECT_TRUE(client.getUserState(token, "...").ok());
}

TEST_F(FirebaseClientTest, RequestThatCannotBeBuiltUsesTheCreateText) {
  FakeClock clk;
  firebaseClient broken({.rtdbBaseURL = "ftp://127.0.0.1", .loginUserURL = "not a url?auth=x"}, 1s, clk);
  EXPECT_EQ(broken.setArmed(token, uid, true).text(),
            "create set-armed request: unsupported protocol scheme \"ftp\"");
  Error login = broken.loginUser(token, "d", "n").err;
  EXPECT_EQ(login.text().rfind("create login request: parse \"not a url\": ", 0), 0u) << login.text();
  EXPECT_EQ(client.patchUserSettings(token, uid, json::array({1})).text(),
            "create patch-user-settings request: settings must be a JSON object");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FirebaseClientTest, GetUserStateReturnsTheBodyUnaltered) {
  const std::string path = std::string("/rtdb/users/") + uid + ".json";
  for (const std::string body : {"null", "  {\"armed\" : true, \"x\": [1]}\n", ""}) {
    server.on("GET", path, fakeResponse{.body = body});
    Result<std::string> got = client.getUserState(token, uid);
    ASSERT_TRUE(got.ok()) << got.err.text();
    EXPECT_EQ(got.value, body);
  }
}

TEST_F(FirebaseClientTest, GetAlertStateReadsTheRecord) {
  const std::string path = std::string("/rtdb/users/") + uid + ".json";
  server.on("GET", path,
            fakeResponse{.body = R"({"armed":true,"alertPending":true,"alertPendingSetAt":1750000000123})"});
  Result<alertState> got = client.getAlertState(token, uid);
  ASSERT_TRUE(got.ok()) << got.err.text();
  EXPECT_TRUE(got.value.pending);
  ASSERT_TRUE(got.value.setAt);
  EXPECT_EQ(millis(*got.value.setAt), 1750000000123);

  server.on("GET", path, fakeResponse{.body = "<html>"});
  EXPECT_EQ(client.getAlertState(token, uid).err.text().rfind("parse alert state: ", 0), 0u);
}

TEST_F(FirebaseClientTest, LoginUserTrimsTheDeviceAndReadsTheAnswer) {
  server.on("POST", "/loginUser",
            fakeResponse{.body = R"({"uid":"u1","email":"a@b.c","armed":true,"notificationDelaySeconds":20,
                                    "sensitivity":"high","activeMacDeviceId":"dev-1","extra":{"x":1}})"});
  Result<loginUserResponse> got = client.loginUser(token, "\tdev-1 ", "   ");
  ASSERT_TRUE(got.ok()) << got.err.text();
  EXPECT_EQ(json::parse(server.requests().back().body), (json{{"deviceId", "dev-1"}, {"deviceName", ""}}));
  EXPECT_EQ(got.value.uid, "u1");
  EXPECT_EQ(got.value.email, "a@b.c");
  EXPECT_TRUE(got.value.armed);
  EXPECT_FALSE(got.value.autoArmOnLock);
  EXPECT_EQ(got.value.notificationDelaySeconds, 20);
  EXPECT_EQ(got.value.sensitivity, "high");
  EXPECT_EQ(got.value.notificationSound, "");
  EXPECT_EQ(got.value.activeMacDeviceId, "dev-1");
  EXPECT_EQ(got.value.activeMacDeviceName, "");
}

TEST_F(FirebaseClientTest, LoginUserWithABodyThatIsNotJSONGivesTheParsersErrorAlone) {
  server.on("POST", "/loginUser", fakeResponse{.body = "<html>oops</html>", .contentType = "text/html"});
  Error err = client.loginUser(token, "d", "n").err;
  EXPECT_EQ(err.text().rfind("[json.exception.parse_error.101] parse error at line 1, column 1", 0), 0u)
      << err.text();
}

TEST_F(FirebaseClientTest, CallsFromManyWorkersAtOnce) {
  const std::string record = std::string("/rtdb/users/") + uid + ".json";
  server.on("*", record, fakeResponse{.body = "{}"});
  server.on("PUT", std::string("/rtdb/users/") + uid + "/armed.json", fakeResponse{.body = "true"});
  constexpr int workers = 6;
  constexpr int perWorker = 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(workers, 0);
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < perWorker; ++i) {
        Error err = (i % 3 == 0)   ? client.setArmed(token, uid, true)
                    : (i % 3 == 1) ? client.setAlertPending(token, uid, true)
                                   : client.getAlertState(token, uid).err;
        if (err) ++failures[static_cast<size_t>(w)];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_EQ(server.requestCount(), static_cast<size_t>(workers * perWorker));
}

}  // namespace
}  // namespace qv
