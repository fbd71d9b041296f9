#include "backend/google_sign_in.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/firebase_client.h"
#include "backend/oauth_loopback.h"
#include "backend/pkce.h"
#include "support/browser_user.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/standins.h"

namespace qv {
namespace {

using json = nlohmann::json;
using testing::eventually;
using testing::fakeResponse;
using testing::fakeServer;
using testing::readFile;
using testing::recordedRequest;
using namespace std::chrono_literals;

// Whether something listens on the loopback port.
bool portTaken(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return taken;
}

class GoogleSignIn : public ::testing::Test {
 protected:
  static constexpr const char* apiKey = "AIzaTestKey";
  static constexpr const char* clientID = "client-1.apps.googleusercontent.com";

  GoogleSignIn() {
    server.on("GET", "/o/oauth2/v2/auth", fakeResponse{.body = "consent page", .contentType = "text/html"});
    server.on("POST", "/loginUser", fakeResponse{.body = R"({"idToken":" google-id-token "})"});
    server.on("POST", "/identitytoolkit/v1/accounts:signInWithIdp",
              fakeResponse{.body = R"({"idToken":"fb-id","refreshToken":"fb-refresh","localId":"uid-g",
                                       "email":"owner@example.com","expiresIn":"3600"})"});
    client.signInOptions.loopbackPort = port;
  }

  std::vector<recordedRequest> requestsTo(const std::string& path) const {
    std::vector<recordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  // What the user's browser got back from the loopback page.
  std::pair<std::string, std::string> page() const {
    auto f = testing::browserUserFilesIn(standins);
    EXPECT_TRUE(eventually([&] { return !readFile(f.status).empty(); }));
    return {readFile(f.status), readFile(f.page)};
  }

  fakeServer server;
  testing::standinPath standins;
  FakeClock clock;
  int port = testing::freeLoopbackPort();
  firebaseClient client{backendEndpoints{.rtdbBaseURL = server.url() + "/rtdb",
                                         .loginUserURL = server.url() + "/loginUser",
                                         .identityToolkitURL = server.url() + "/identitytoolkit/v1/accounts:",
                                         .googleAuthURL = server.url() + "/o/oauth2/v2/auth",
                                         .firebaseAPIKey = apiKey,
                                         .googleClientID = clientID},
                        5s, clock};
};

TEST_F(GoogleSignIn, TheUserComesBackWithACodeAndFirebaseSignsIn) {
  testing::addBrowserUser(standins, testing::redirectWithCode);
  Result<fbAuthResponse> r = client.signInWithGoogle();
  ASSERT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(r.value.idToken, "fb-id");
  EXPECT_EQ(r.value.refreshToken, "fb-refresh");
  EXPECT_EQ(r.value.localId, "uid-g");
  EXPECT_EQ(r.value.email, "owner@example.com");

  // The browser got exactly one argument: the authorization URL, its parameters sorted.
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port);
  std::string args = readFile(testing::browserUserFilesIn(standins).args);
  auto consent = requestsTo("/o/oauth2/v2/auth");
  ASSERT_EQ(consent.size(), 1u);
  EXPECT_EQ(args, server.url() + "/o/oauth2/v2/auth?" + consent[0].query + "\n");
  const std::string state = consent[0].param("state");
  const std::string challenge = consent[0].param("code_challenge");
  EXPECT_EQ(consent[0].query, "client_id=client-1.apps.googleusercontent.com&code_challenge=" + challenge +
                                  "&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                  std::to_string(port) +
                                  "&response_type=code&scope=openid+email+profile&state=" + state);
  EXPECT_EQ(state.size(), 22u);
  EXPECT_EQ(challenge.size(), 43u);

  auto [status, body] = page();
  EXPECT_EQ(status, "200");
  EXPECT_NE(body.find("<h2"), std::string::npos);
  EXPECT_NE(body.find("Signed in! You can close this tab."), std::string::npos);

  // The code went to the backend with the verifier behind the challenge.
  auto exchange = requestsTo("/loginUser");
  ASSERT_EQ(exchange.size(), 1u);
  json ex = json::parse(exchange[0].body);
  EXPECT_EQ(ex["operation"], "exchangeGoogleAuthCode");
  EXPECT_EQ(ex["code"], "auth-code-1");
  EXPECT_EQ(ex["redirectURI"], redirect);
  EXPECT_EQ(ex["codeVerifier"].get<std::string>().size(), 43u);
  EXPECT_EQ(codeChallengeS256(ex["codeVerifier"].get<std::string>()), challenge);
  EXPECT_FALSE(exchange[0].hasHeader("Authorization"));

  auto idp = requestsTo("/identitytoolkit/v1/accounts:signInWithIdp");
  ASSERT_EQ(idp.size(), 1u);
  EXPECT_EQ(idp[0].param("key"), apiKey);
  EXPECT_EQ(json::parse(idp[0].body), (json{{"postBody", "id_token=google-id-token&providerId=google.com"},
                                            {"requestUri", redirect},
                                            {"returnIdpCredential", true},
                                            {"returnSecureToken", true}}));
  EXPECT_FALSE(portTaken(port)) << "the listener is shut down";
}

struct redirectCase {
  const char* name;
  const char* query;
  const char* status;
  const char* page;
  const char* error;
};

TEST_F(GoogleSignIn, RedirectsThatEndTheAttempt) {
  server.on("POST", "/loginUser", fakeResponse{.status = 400, .body = " {\"error\":\"invalid_grant\"}\n"});
  const redirectCase cases[] = {
      {"user declined", testing::redirectDenied, "400", "access_denied", "google oauth error: access_denied"},
      {"no code, refused by the backend", testing::redirectWithoutCode, "200", nullptr,
       "google oauth exchange: oauth exchange failed: {\"error\":\"invalid_grant\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(testing::browserUserFilesIn(standins).status.c_str());
    testing::addBrowserUser(standins, c.query);
    Result<fbAuthResponse> r = client.signInWithGoogle();
    EXPECT_EQ(r.err.text(), c.error);
    auto [status, body] = page();
    EXPECT_EQ(status, c.status);
    if (c.page != nullptr) {
      EXPECT_EQ(body, c.page);
    }
    EXPECT_FALSE(portTaken(port));
  }
  auto exchange = requestsTo("/loginUser");
  ASSERT_EQ(exchange.size(), 1u) << "only the redirect with a code reached the backend";
  EXPECT_EQ(json::parse(exchange[0].body)["code"], "");
  EXPECT_TRUE(requestsTo("/identitytoolkit/v1/accounts:signInWithIdp").empty());
}

// The state the browser was sent with, read from the stand-in's record of its argument.
std::string stateSentToBrowser(const std::string& argsFile) {
  std::string url = readFile(argsFile);
  std::string state = url.substr(url.find("state=") + 6);
  if (!state.empty() && state.back() == '\n') state.pop_back();
  return state;
}

// The redirect_uri the browser was sent with, decoded.
std::string redirectSentToBrowser(const std::string& argsFile) {
  std::string url = readFile(argsFile);
  size_t at = url.find("redirect_uri=") + 13;
  std::string value = url.substr(at, url.find('&', at) - at);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

TEST_F(GoogleSignIn, RequestsWithoutThisAttemptsStateAreRefusedAndTheWaitGoesOn) {
  testing::addBrowserUser(standins, "");  // the test plays the browser and other pages
  auto attempt = std::async(std::launch::async, [&] { return client.signInWithGoogle(); });
  const std::string argsFile = testing::browserUserFilesIn(standins).args;
  ASSERT_TRUE(eventually([&] { return !readFile(argsFile).empty(); })) << "the browser was opened";
  const std::string state = stateSentToBrowser(argsFile);
  std::string offByOne = state;
  offByOne.back() = offByOne.back() == 'A' ? 'B' : 'A';

  httplib::Client page("127.0.0.1", port);
  for (const std::string& target : {std::string("/favicon.ico"), "/?code=forged&state=" + offByOne,
                                    "/?error=access_denied&state=" + offByOne, std::string("/?code=x")}) {
    SCOPED_TRACE(target);
    auto res = page.Get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "invalid state");
  }
  EXPECT_EQ(attempt.wait_for(100ms), std::future_status::timeout) << "still waiting for the redirect";

  auto res = page.Get("/?code=real-code&state=" + state);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready) << "the right redirect ends the wait";
  Result<fbAuthResponse> r = attempt.get();
  EXPECT_TRUE(r.ok()) << r.err.text();
  auto exchange = requestsTo("/loginUser");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(json::parse(exchange[0].body)["code"], "real-code");
}

// A browser resolves "localhost" itself and tries [::1] before 127.0.0.1; another local
// user listening on [::1] at the redirect's port would catch the code there.
TEST_F(GoogleSignIn, AListenerOnIPv6LoopbackNeverSeesTheRedirect) {
  httplib::Server squatter;
  std::atomic<int> caught{0};
  squatter.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++caught;
    res.set_content("not Quivvel", "text/plain");
  });
  if (!squatter.bind_to_port("::1", port)) GTEST_SKIP() << "no IPv6 loopback here";
  std::thread squatting([&] { squatter.listen_after_bind(); });

  testing::addBrowserUser(standins, "");
  auto attempt = std::async(std::launch::async, [&] { return client.signInWithGoogle(); });
  const std::string argsFile = testing::browserUserFilesIn(standins).args;
  ASSERT_TRUE(eventually([&] { return !readFile(argsFile).empty(); })) << "the browser was opened";
  const std::string redirect = redirectSentToBrowser(argsFile);
  // The browser's way to the redirect address.
  const std::string hostPort = redirect.substr(std::string("http://").size());
  const std::string host = hostPort.substr(0, hostPort.rfind(':'));
  std::vector<std::string> tries =
      host == "localhost" ? std::vector<std::string>{"::1", "127.0.0.1"} : std::vector<std::string>{host};
  const std::string target = "/?code=auth-code-1&state=" + stateSentToBrowser(argsFile);
  std::optional<int> status;
  for (const std::string& address : tries) {
    httplib::Client browser(address, port);
    if (auto res = browser.Get(target)) {
      status = res->status;
      break;
    }
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(caught.load(), 0) << "the code went to the other user's listener";
  if (attempt.wait_for(10s) != std::future_status::ready) {
    clock.advance(181s);  // let the attempt end so the test can
    ADD_FAILURE() << "the redirect never reached the sign-in";
  }
  EXPECT_TRUE(attempt.get().ok());
  squatter.stop();
  squatting.join();
}

TEST_F(GoogleSignIn, ASecondSignInFailsOnThePortAndTheFirstGoesOn) {
  testing::addBrowserUser(standins, "");  // the user has not come back yet
  auto first = std::async(std::launch::async, [&] { return client.signInWithGoogle(); });
  const std::string argsFile = testing::browserUserFilesIn(standins).args;
  ASSERT_TRUE(eventually([&] { return !readFile(argsFile).empty(); }));

  Result<fbAuthResponse> second = client.signInWithGoogle();
  EXPECT_EQ(second.err.text(), "start listener on port " + std::to_string(port) + ": Address already in use");

  // The user now comes back to the first attempt.
  std::string url = readFile(argsFile);
  std::string state = url.substr(url.find("state=") + 6);
  state.pop_back();  // the newline
  httplib::Client browser("127.0.0.1", port);
  auto res = browser.Get(("/?code=late-code&state=" + state).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const bool ended = first.wait_for(30s) == std::future_status::ready;
  if (!ended) clock.advance(1h);  // lets the attempt end, so the test fails instead of hanging
  ASSERT_TRUE(ended) << "the first attempt did not end after its redirect";
  Result<fbAuthResponse> r = first.get();
  EXPECT_TRUE(r.ok()) << r.err.text();
  EXPECT_EQ(json::parse(requestsTo("/loginUser").at(0).body)["code"], "late-code");
}

TEST_F(GoogleSignIn, TheDeadlineEndsTheAttemptInVirtualTimeAndFreesThePort) {
  testing::addBrowserUser(standins, "");
  auto attempt = std::async(std::launch::async, [&] { return client.signInWithGoogle(); });
  ASSERT_TRUE(eventually([&] { return !readFile(testing::browserUserFilesIn(standins).args).empty(); }));
  clock.advance(179s);
  EXPECT_EQ(attempt.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(portTaken(port));
  clock.advance(1s);
  const bool ended = attempt.wait_for(10s) == std::future_status::ready;
  if (!ended) clock.advance(1h);  // lets the attempt end, so the test fails instead of hanging
  ASSERT_TRUE(ended) << "the attempt outlived its deadline of exactly 180 s";
  EXPECT_EQ(attempt.get().err.text(), "timed out waiting for Google sign-in");
  EXPECT_FALSE(portTaken(port));
}

TEST_F(GoogleSignIn, APortAlreadyInUseFailsAtOnce) {
  httplib::Server other;
  ASSERT_TRUE(other.bind_to_port("127.0.0.1", port));
  testing::addBrowserUser(standins, testing::redirectWithCode);
  EXPECT_EQ(client.signInWithGoogle().err.text(),
            "start listener on port " + std::to_string(port) + ": Address already in use");
  EXPECT_EQ(readFile(testing::browserUserFilesIn(standins).args), "") << "no browser opened";
}

TEST_F(GoogleSignIn, NoBrowserCommandEndsTheAttemptAndFreesThePort) {
  testing::scopedEnv path("PATH", standins.dir().c_str());  // holds no opener
  EXPECT_EQ(client.signInWithGoogle().err.text(), std::string("open browser: exec: \"") +
                                                      browserOpenCommand() +
                                                      "\": executable file not found in $PATH");
  EXPECT_FALSE(portTaken(port));
}

TEST_F(GoogleSignIn, LoopbackHandlerNeverBlocksOnAFullSlot) {
  Result<std::unique_ptr<oauthLoopbackReceiver>> rx = oauthLoopbackReceiver::start(port, "s1");
  ASSERT_TRUE(rx.ok()) << rx.err.text();
  httplib::Client browser("127.0.0.1", port);
  for (const char* target : {"/?code=first&state=s1", "/favicon.ico", "/?code=third&state=s1"}) {
    auto res = browser.Get(target);
    ASSERT_TRUE(res) << target;
  }
  std::optional<oauthRedirect> got = rx.value->waitUntil(clock, clock.monotonic() + 1s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, "first");
  auto later = browser.Get("/?code=fourth&state=s1");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
  rx.value->shutdown();
  EXPECT_FALSE(portTaken(port));
}

struct refusalCase {
  const char* name;
  int status;
  const char* body;
  const char* error;
};

TEST_F(GoogleSignIn, SignInWithIdpRefusals) {
  const refusalCase cases[] = {
      {"message lowered", 400, R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE : bad token"}})",
       "invalid idp response : bad token"},
      {"user disabled", 400, R"({"error":{"code":400,"message":"USER_DISABLED"}})", "user disabled"},
      {"no message", 400, R"({"error":{"code":400}})", "auth error 400"},
      {"not JSON", 503, "Service Unavailable", "auth error 503"},
      // Answers of 200 that are no sign-in: the tokens are missing.
      {"another provider's account", 200,
       R"({"needConfirmation":true,"email":"owner@example.com","verifiedProvider":["password"]})",
       "this e-mail address already belongs to an account with another sign-in method"},
      {"error message", 200, R"({"errorMessage":"FEDERATED_USER_ID_ALREADY_LINKED","idToken":"x"})",
       "sign-in refused: federated user id already linked"},
      {"no refresh token", 200, R"({"idToken":"fb-id","localId":"u"})", "sign-in answer carries no tokens"},
      {"no ID token", 200, R"({"refreshToken":"r","localId":"u"})", "sign-in answer carries no tokens"},
      {"blank tokens", 200, R"({"idToken":" ","refreshToken":"\t"})", "sign-in answer carries no tokens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/identitytoolkit/v1/accounts:signInWithIdp",
              fakeResponse{.status = c.status, .body = c.body});
    EXPECT_EQ(client.authCall("signInWithIdp", json::object()).err.text(), c.error);
  }
}

TEST_F(GoogleSignIn, ExchangeAnswersWithoutAToken) {
  const refusalCase cases[] = {
      {"not JSON", 200, "<html>", "parse oauth exchange response: "},
      {"blank token", 200, R"({"idToken":"  "})", "oauth exchange returned empty idToken"},
      {"refused", 401, " nope\n", "oauth exchange failed: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("POST", "/loginUser", fakeResponse{.status = c.status, .body = c.body});
    std::string err = client.exchangeGoogleAuthCode("c", "v", "http://localhost:1").err.text();
    EXPECT_TRUE(err.starts_with(c.error)) << err;
  }
  auto sent = json::parse(requestsTo("/loginUser").at(0).body);
  EXPECT_EQ(sent, (json{{"operation", "exchangeGoogleAuthCode"},
                        {"code", "c"},
                        {"codeVerifier", "v"},
                        {"redirectURI", "http://localhost:1"}}));
}

}  // namespace
}  // namespace qv
