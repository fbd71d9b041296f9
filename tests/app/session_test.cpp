/*
 * Tests the session paths: restoring from a stored refresh token, signing in through the browser,
 * signing out, and the action loop running those actions. The fixture supplies a fake server, a
 * fake clock, an in-memory secret store, a recording bridge and a private log. Each test scripts
 * the server's routes with on and onSequence, calls the session function, then compares account
 * fields, normalised settings, stored tokens, panel messages, log lines and request headers. The
 * retry test drives the fake clock by reading each logged delay and advancing by exactly that
 * much.
 */
#include "app/session.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/action_loop.h"
#include "session_fixture.h"
#include "support/browser_user.h"
#include "support/eventually.h"

namespace qv {
namespace {

using json = nlohmann::json;
using testing::eventually;
using testing::fakeResponse;
using namespace std::chrono_literals;

class Session : public testing::sessionTest {
 protected:
  // Each test gets a free loopback port for the browser sign-in's redirect.
  Session() { client.signInOptions.loopbackPort = testing::freeLoopbackPort(); }

  // The browser flow answers: consent page, code exchange, then signInWithIdp.
  void scriptBrowserSignIn(const std::string& loginAnswerBody, int loginStatus = 200) {
    // Stands in for the browser user, following the consent page and coming back with a code.
    testing::addBrowserUser(standins, testing::redirectWithCode);
    server.on("GET", "/o/oauth2/v2/auth", fakeResponse{.body = "consent", .contentType = "text/html"});
    // The first POST to the login path gets google-id and the second gets the given answer; the
    // sign-in test checks that the second carries Bearer fb-id.
    server.onSequence("POST", loginPath,
                      {fakeResponse{.body = R"({"idToken":"google-id"})"},
                       fakeResponse{.status = loginStatus, .body = loginAnswerBody}});
    // The refresh token is padded with spaces; tests expect "fb-refresh", so it is trimmed before
    // use and storage.
    server.on("POST", idpPath, fakeResponse{.body = R"({"idToken":"fb-id","refreshToken":" fb-refresh "})"});
  }

  struct accountPart {
    std::string idToken, refreshToken, uid, email, activeMac, sensitivity, sound;
    bool armed, alertPending, autoArm;
    int64_t delay;
  };
  // Takes one snapshot so all compared fields come from the same moment.
  accountPart account() {
    const stateSnapshot s = state.snapshot();
    return {s.session.idToken,
            s.session.refreshToken,
            s.session.uid,
            s.session.email,
            s.session.activeMacDeviceID,
            s.settings.sensitivity,
            s.settings.notificationSound,
            s.guard.armed,
            s.guard.alertPending,
            s.settings.autoArmOnLock,
            s.settings.notificationDelaySeconds};
  }
  // Sets alertPending so restore and sign-in tests can show that it is cleared.
  void setAlertPending() { testing::setAlertPending(state, true); }
};

// With no stored token, restore shows "Restoring session..." and then an empty message, sends no
// request and logs nothing.
TEST_F(Session, RestoreWithNothingStoredEndsSignedOutAndLogsNothing) {
  restoreSession(state, client);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Restoring session...", ""}));
  EXPECT_FALSE(lastUpdate().signedIn);
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

// Each case stores a token, sets alertPending, scripts the token and login answers, then restores.
// A delay of 15 yields 5 even though the case before left 10; a sound whose case differs falls
// back to criticalAlarm; alertPending ends false whatever the backend holds.
TEST_F(Session, RestoreAppliesTheLoginWithNormalisedSettings) {
  const struct {
    const char* name;
    json answer;
    int64_t delay;
    const char* sensitivity;
    const char* sound;
    bool armed = false;
  } cases[] = {
      {.name = "as stored", .answer = json::object(), .delay = 10, .sensitivity = "high", .sound = "bell"},
      {.name = "delay outside the set",
       .answer = {{"notificationDelaySeconds", 15}},
       .delay = 5,
       .sensitivity = "high",
       .sound = "bell"},
      {.name = "sensitivity shouted",
       .answer = {{"sensitivity", "  HIGH \t"}},
       .delay = 10,
       .sensitivity = "high",
       .sound = "bell"},
      {.name = "sound with a capital",
       .answer = {{"notificationSound", "Bell"}},
       .delay = 10,
       .sensitivity = "high",
       .sound = "criticalAlarm"},
      {.name = "armed in the backend",
       .answer = {{"armed", true}},
       .delay = 10,
       .sensitivity = "high",
       .sound = "bell",
       .armed = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    secrets.setItem("stored-1");
    setAlertPending();
    server.on("POST", tokenPath, fakeResponse{.body = R"({"id_token":"id-2","refresh_token":"refresh-2"})"});
    server.on("POST", loginPath, fakeResponse{.body = loginAnswer(c.answer)});
    restoreSession(state, client);

    accountPart a = account();
    EXPECT_EQ(a.idToken, "id-2");
    EXPECT_EQ(a.refreshToken, "refresh-2");
    EXPECT_EQ(a.uid, "uid-1");
    EXPECT_EQ(a.activeMac, "device-1");
    EXPECT_EQ(a.delay, c.delay);
    EXPECT_EQ(a.sensitivity, c.sensitivity);
    EXPECT_EQ(a.sound, c.sound);
    EXPECT_EQ(a.armed, c.armed);
    EXPECT_TRUE(a.autoArm);
    EXPECT_FALSE(a.alertPending) << "whatever the backend holds";
    EXPECT_TRUE(keepAwakeRuns());
    EXPECT_EQ(secrets.item(), "refresh-2") << "the renewed token is saved";
  }
  // The login must use the refreshed ID token as bearer and send this device's ID and name.
  auto login = requestsTo(loginPath).at(0);
  EXPECT_EQ(login.header("Authorization"), "Bearer id-2");
  EXPECT_EQ(json::parse(login.body), (json{{"deviceId", "device-1"}, {"deviceName", "Owner's laptop"}}));
  EXPECT_EQ(lastUpdate().message, "");
  EXPECT_TRUE(lastUpdate().signedIn);
  EXPECT_TRUE(logged().empty());
}

// Whether the refresh or the login is refused, the stored token is deleted and the log line states
// the failure; the refresh case never reaches the login route.
TEST_F(Session, RestoreDeletesATokenTheBackendRefuses) {
  const struct {
    const char* name;
    fakeResponse refresh;
    fakeResponse login;
    const char* logLine;
  } cases[] = {
      {"refresh refused",
       {.status = 400, .body = R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})"},
       {},
       R"(refresh token failed: refresh token failed: status=400 body={"error":{"message":"INVALID_REFRESH_TOKEN"}})"},
      {"login refused",
       {.body = R"({"id_token":"id-2"})"},
       {.status = 401, .body = "unauthorized"},
       "auto login failed: login failed: unauthorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    secrets.setItem("stored-1");
    server.on("POST", tokenPath, c.refresh);
    server.on("POST", loginPath, c.login);
    restoreSession(state, client);
    EXPECT_EQ(secrets.item(), "") << "the next start does not try it again";
    EXPECT_EQ(logged().back(), c.logLine);
    EXPECT_EQ(account().idToken, "");
    EXPECT_EQ(lastUpdate().message, "");
  }
}

TEST_F(Session, RestoreKeepsTheTokenThroughANetworkThatIsNotUpAndRetriesWithGrowingDelays) {
  secrets.setItem("stored-1");
  // Seven dropped connections, then a 503, then success; the login route then fails once with 500
  // before succeeding.
  std::vector<fakeResponse> answers(7, fakeResponse{.drop = true});
  answers.push_back(fakeResponse{.status = 503, .body = "unavailable"});
  answers.push_back(fakeResponse{.body = R"({"id_token":"id-2"})"});
  server.onSequence("POST", tokenPath, answers);
  server.onSequence("POST", loginPath,
                    {fakeResponse{.status = 500, .body = "internal"}, fakeResponse{.body = loginAnswer()}});
  auto restore = std::async(std::launch::async, [&] { restoreSession(state, client); });

  std::vector<std::string> delays;
  size_t sleeps = 0;
  for (;;) {
    // Waits until the worker has begun a new sleep and is the only sleeper, or restore has
    // finished.
    ASSERT_TRUE(eventually([&] {
      return (stateClock.sleeps() > sleeps && clock.sleepers() == 1) ||
             restore.wait_for(0s) == std::future_status::ready;
    }));
    if (restore.wait_for(0s) == std::future_status::ready) break;
    EXPECT_EQ(secrets.item(), "stored-1");
    EXPECT_EQ(lastUpdate().message, "Restoring session...");
    std::string line = logged().back();
    // The delay is the log line's last word; std::stoi reads "5s" as 5.
    std::string delay = line.substr(line.rfind(' ') + 1);
    delays.push_back(delay);
    // Recorded before advancing, since the advance can wake the worker into its next sleep at
    // once.
    sleeps = stateClock.sleeps();  // before the worker can wake and sleep again
    clock.advance(std::chrono::seconds(std::stoi(delay)));
  }
  // Seven dropped connections, a 503 and a failed login: nine waits.
  EXPECT_EQ(delays,
            (std::vector<std::string>{"5s", "10s", "20s", "40s", "80s", "160s", "300s", "300s", "300s"}));
  EXPECT_EQ(account().idToken, "id-2");
  // The successful token answer has no refresh_token, and the stored item stays stored-1.
  EXPECT_EQ(secrets.item(), "stored-1");
  EXPECT_EQ(lastUpdate().message, "");
}

// A browser sign-in lands while restore sleeps after a dropped connection; once woken, restore
// makes no second token request and leaves the browser login and the stored item alone.
TEST_F(Session, RestoreStopsRetryingOnceTheUserSignsIn) {
  secrets.setItem("stored-1");
  server.on("POST", tokenPath, fakeResponse{.drop = true});
  auto restore = std::async(std::launch::async, [&] { restoreSession(state, client); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  loginUserResponse login;
  login.uid = "uid-9";
  applyLogin(state, login, "id-browser", "refresh-browser");
  clock.advance(5s);
  restore.get();
  EXPECT_EQ(requestsTo(tokenPath).size(), 1u);
  EXPECT_EQ(account().idToken, "id-browser");
  EXPECT_EQ(secrets.item(), "stored-1");
}

// The backend answer says armed, so keep-awake starts; alertPending is cleared and the new refresh
// token is saved.
TEST_F(Session, SignInThroughTheBrowserAppliesTheLoginAndSavesTheToken) {
  scriptBrowserSignIn(loginAnswer({{"armed", true}}));
  setAlertPending();
  signIn(state, client);

  accountPart a = account();
  EXPECT_EQ(a.idToken, "fb-id");
  EXPECT_EQ(a.refreshToken, "fb-refresh");
  EXPECT_EQ(a.email, "owner@example.com");
  EXPECT_TRUE(a.armed);
  EXPECT_FALSE(a.alertPending);
  EXPECT_TRUE(keepAwakeRuns());
  EXPECT_EQ(secrets.item(), "fb-refresh");
  EXPECT_EQ(requestsTo(loginPath).at(1).header("Authorization"), "Bearer fb-id");
  EXPECT_EQ(messages().front(), "Signing in...");
  EXPECT_EQ(lastUpdate().message, "");
  EXPECT_TRUE(lastUpdate().signedIn);
  EXPECT_TRUE(logged().empty());
}

// A 403 login and then a denied consent both show "Temporary issue", change no account and never
// call the secret store.
TEST_F(Session, FailedSignInsShowATemporaryIssueAndChangeNothing) {
  secrets.setItem("stored-1");
  scriptBrowserSignIn("nope", 403);
  signIn(state, client);
  EXPECT_EQ(logged().back(), "Login failed: login failed: nope");
  EXPECT_EQ(lastUpdate().message, "Temporary issue");
  EXPECT_EQ(account().idToken, "");
  EXPECT_EQ(secrets.calls(), std::vector<std::string>{}) << "the store is not touched";
  EXPECT_EQ(secrets.item(), "stored-1");

  testing::addBrowserUser(standins, testing::redirectDenied);
  signIn(state, client);
  EXPECT_EQ(logged().back(), "Sign-in failed: google oauth error: access_denied");
  EXPECT_EQ(lastUpdate().message, "Temporary issue");
  EXPECT_FALSE(keepAwakeRuns());
}

// With the store unreachable, sign-in still works; the first try shows sessionNotRememberedMessage
// and the second an empty message, and the failure is logged.
TEST_F(Session, WithoutASecretStoreTheSessionWorksAndTheUserIsToldOnce) {
  secrets.storeError = secretStoreUnreachableError("The name org.freedesktop.secrets was not provided");
  for (const char* expected : {sessionNotRememberedMessage, ""}) {
    scriptBrowserSignIn(loginAnswer());
    signIn(state, client);
    EXPECT_EQ(account().idToken, "fb-id");
    EXPECT_EQ(lastUpdate().message, expected);
  }
  EXPECT_EQ(logged().front(),
            "save refresh token failed: save refresh token in keychain: secret store unreachable: The name "
            "org.freedesktop.secrets was not provided");
}

// Sign-out clears the account, both flags, the stored token, keep-awake and the sound, but keeps
// settings and sends nothing to the backend.
TEST_F(Session, SignOutClearsTheAccountStopsKeepAwakeAndTheSound) {
  signedInWith("id-1", "refresh-1");
  secrets.setItem("refresh-1");
  StopSignal sound;
  state.mergeRemote(
      {.armed = true, .alertPending = true, .notificationSound = "bell", .activeMacDeviceID = "device-1"});
  testing::takeWakeups(state);
  {
    MutexLock lock(state.mu);
    state.alarmSound.track(sound);
  }
  startKeepAwake(state);
  ASSERT_TRUE(keepAwakeRuns());

  signOut(state);
  accountPart a = account();
  EXPECT_EQ(a.idToken + a.refreshToken + a.uid + a.email + a.activeMac, "");
  EXPECT_TRUE(state.sessionChanged.take()) << "the realtime stream ends at once";
  EXPECT_TRUE(state.guardChanged.take()) << "the motion monitor pauses the reader at once";
  EXPECT_FALSE(a.armed || a.alertPending);
  EXPECT_EQ(a.sound, "bell") << "settings stay";
  EXPECT_EQ(secrets.item(), "");
  EXPECT_FALSE(keepAwakeRuns());
  EXPECT_TRUE(sound.closed());
  testing::panelUpdate last = lastUpdate();
  EXPECT_FALSE(last.signedIn);
  EXPECT_EQ(last.email, "Not signed in");
  EXPECT_FALSE(last.armed);
  EXPECT_EQ(last.message, "");
  EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent to the backend";
}

// The loop hands sign-in to a worker; the test waits for its last panel refresh before sending
// sign-out, and the quit action lets join return.
TEST_F(Session, TheActionLoopSignsInOnAWorkerAndSignsOutItself) {
  scriptBrowserSignIn(loginAnswer());
  appActions actions;
  std::thread loop([&] { handleActions(state, client, actions); });
  actions.offer(actionQueue::signIn, {});
  // The sign-in worker's last step is its panel refresh.
  EXPECT_TRUE(eventually([&] { return lastUpdate().signedIn && lastUpdate().message.empty(); }));
  EXPECT_EQ(secrets.item(), "fb-refresh");
  actions.offer(actionQueue::signOut, {});
  EXPECT_TRUE(eventually([&] { return account().idToken.empty() && secrets.item().empty(); }));
  actions.offer(actionQueue::quit, {});
  loop.join();
}

}  // namespace
}  // namespace qv
