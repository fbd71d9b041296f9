/*
 * Drives the settings panel actions against a fake backend and a recording interface bridge,
 * checking the request each action sends, the panel update it produces and the local state it
 * leaves. Each action is called directly through panelAction with the state, client and element
 * the action loop would pass. The fixture signs in, resets the settings with resetTo, then
 * inspects server requests, bridge updates and log lines. Scenarios cover a successful save, a
 * repeated identical choice, being signed out, a refused save, and the real action loop running on
 * its own thread.
 */
#include "app/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/action_loop.h"
#include "app/actions.h"
#include "app/protection_actions.h"
#include "app/protection_fixture.h"

namespace qv {
namespace {

using json = nlohmann::json;
using testing::fakeResponse;
using testing::panelUpdate;
using testing::recordingBridge;

// One panel action with the element its code carries, as the action loop runs it.
struct panelAction {
  const char* name;
  // Matches the action functions' signature, so one row type can hold set, step and toggle actions
  // alike.
  void (*run)(appState&, firebaseClient&, const actionElement&);
  // Holds the chosen value for set actions, a string or an int64_t; step and toggle rows leave it
  // empty.
  actionElement element;
};

class Settings : public testing::protectionTest {
 protected:
  // Calls the action synchronously on the fixture's state and client, without going through any
  // action queue.
  void run(const panelAction& a) { a.run(state, client, a.element); }

  // Replaces all four settings at once, so each row starts from known values whatever the previous
  // row saved.
  void resetTo(int64_t delay, const std::string& sound, const std::string& sensitivity, bool autoArm) {
    state.setSetting({.sensitivity = sensitivity,
                      .autoArmOnLock = autoArm,
                      .notificationDelaySeconds = delay,
                      .notificationSound = sound});
  }
};

TEST_F(Settings, EachChangeSendsOneMemberAndShowsTheNewValue) {
  signIn();
  struct row {
    panelAction action;
    int64_t delay;  // state before
    const char* sound;
    const char* sensitivity;
    json sent;
    std::function<std::string(const panelUpdate&)> shown;
    const char* wantShown;
  };
  // Each extractor picks the one panel field the row's action should change, so wantShown is
  // compared with the displayed label, not the stored value.
  auto delay = [](const panelUpdate& u) { return u.delay; };
  auto sound = [](const panelUpdate& u) { return u.sound; };
  auto sens = [](const panelUpdate& u) { return u.sensitivity; };
  auto autoArm = [](const panelUpdate& u) { return std::string(u.autoArm ? "on" : "off"); };
  // Set actions send the normalised choice, so "Bell" goes out as "criticalAlarm". Step actions
  // send the successor of the stored value: a stored 7 sends 10 and 60 wraps to 5. digitalBuzzer
  // and criticalAlarm share the "Critical" label.
  const row rows[] = {
      {{"choose high", setSensAction, std::string("high")},
       5,
       "bell",
       "low",
       {{"sensitivity", "high"}},
       sens,
       "High"},
      {{"step from medium", sensitivityAction, {}},
       5,
       "bell",
       "medium",
       {{"sensitivity", "high"}},
       sens,
       "High"},
      {{"step from high", sensitivityAction, {}}, 5, "bell", "high", {{"sensitivity", "low"}}, sens, "Low"},
      {{"toggle auto-arm", autoArmAction, {}}, 5, "bell", "low", {{"autoArmOnLock", true}}, autoArm, "on"},
      {{"choose delay 0", setDelayAction, int64_t{0}},
       5,
       "bell",
       "low",
       {{"notificationDelaySeconds", 0}},
       delay,
       "0 sec"},
      {{"choose delay 60", setDelayAction, int64_t{60}},
       5,
       "bell",
       "low",
       {{"notificationDelaySeconds", 60}},
       delay,
       "60 sec"},
      {{"step delay from 60", delayAction, {}},
       60,
       "bell",
       "low",
       {{"notificationDelaySeconds", 5}},
       delay,
       "5 sec"},
      {{"step delay from 0", delayAction, {}},
       0,
       "bell",
       "low",
       {{"notificationDelaySeconds", 5}},
       delay,
       "5 sec"},
      {{"step delay from a stored 7", delayAction, {}},
       7,
       "bell",
       "low",
       {{"notificationDelaySeconds", 10}},
       delay,
       "10 sec"},
      {{"step delay from 30", delayAction, {}},
       30,
       "bell",
       "low",
       {{"notificationDelaySeconds", 60}},
       delay,
       "60 sec"},
      {{"choose digital buzzer", setSoundAction, std::string("digitalBuzzer")},
       5,
       "bell",
       "low",
       {{"notificationSound", "digitalBuzzer"}},
       sound,
       "Critical"},
      {{"choose an unknown sound", setSoundAction, std::string("Bell")},
       5,
       "silent",
       "low",
       {{"notificationSound", "criticalAlarm"}},
       sound,
       "Critical"},
      {{"step sound from hall alert", soundAction, {}},
       5,
       "hallAlert",
       "low",
       {{"notificationSound", "criticalAlarm"}},
       sound,
       "Critical"},
      {{"step sound from critical", soundAction, {}},
       5,
       "criticalAlarm",
       "low",
       {{"notificationSound", "bell"}},
       sound,
       "Bell"},
      {{"step sound from bell", soundAction, {}},
       5,
       "bell",
       "low",
       {{"notificationSound", "silent"}},
       sound,
       "Silent"},
  };
  for (const row& r : rows) {
    // Auto-arm starts off in every row, which is why the toggle row expects true to be sent.
    resetTo(r.delay, r.sound, r.sensitivity, false);
    recordingBridge::reset();
    // The server keeps requests from earlier rows, so counting from before the action isolates
    // this row's request.
    const size_t before = server.requestCount();
    run(r.action);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1) << r.action.name;
    const auto& req = requests.back();
    EXPECT_EQ(req.method, "PATCH") << r.action.name;
    EXPECT_EQ(req.path, recordPath()) << r.action.name;
    EXPECT_EQ(req.param("auth"), token) << r.action.name;
    // The PATCH body holds only the changed member, never the whole settings record.
    EXPECT_EQ(bodyOf(req), r.sent) << r.action.name;
    auto updates = recordingBridge::updates();
    ASSERT_EQ(updates.size(), 1u) << r.action.name;
    // A successful save shows no message.
    EXPECT_EQ(updates[0].message, "") << r.action.name;
    EXPECT_EQ(r.shown(updates[0]), r.wantShown) << r.action.name;
  }
  // Besides matching in value, every delay sent must be encoded as a JSON integer.
  for (const auto& req : server.requests()) {
    json body = bodyOf(req);
    if (body.contains("notificationDelaySeconds")) {
      EXPECT_TRUE(body["notificationDelaySeconds"].is_number_integer());
    }
  }
  // No successful save writes a log line.
  EXPECT_TRUE(logged().empty());
}

TEST_F(Settings, ChoosingTheSameValueAgainSendsItAgain) {
  signIn();
  for (const panelAction& a : {panelAction{"delay", setDelayAction, int64_t{10}},
                               panelAction{"sound", setSoundAction, std::string("bell")},
                               panelAction{"sensitivity", setSensAction, std::string("low")}}) {
    const size_t before = server.requestCount();
    // The second run chooses the value the first run just stored, so it would be dropped if
    // unchanged values were skipped.
    run(a);
    run(a);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2) << a.name;
    EXPECT_EQ(requests[before].body, requests[before + 1].body) << a.name;
  }
}

TEST_F(Settings, SignedOutChangesStayLocal) {
  // Either copy empty counts as signed out.
  struct row {
    panelAction action;
    const char* idToken;
    const char* uid;
    const char* logLine;  // nullptr: nothing reported
    std::function<bool(const settingsSnapshot&)> changed;
  };
  // Rows alternate between a missing token and a missing uid. Signed-out sensitivity changes log
  // nothing and show no message. Auto-arm, delay and sound changes log a sign-in hint and show
  // "Temporary issue". Every row keeps the new value locally.
  const row rows[] = {
      {{"choose sensitivity", setSensAction, std::string("high")},
       "",
       uid,
       nullptr,
       [](const settingsSnapshot& s) { return s.sensitivity == "high"; }},
      {{"step sensitivity", sensitivityAction, {}},
       token,
       "",
       nullptr,
       [](const settingsSnapshot& s) { return s.sensitivity == "high"; }},
      {{"toggle auto-arm", autoArmAction, {}},
       "",
       "",
       "Sign in to change auto-arm setting",
       [](const settingsSnapshot& s) { return s.autoArmOnLock; }},
      {{"choose delay", setDelayAction, int64_t{20}},
       token,
       "",
       "sign in to change notification delay",
       [](const settingsSnapshot& s) { return s.notificationDelaySeconds == 20; }},
      {{"step delay", delayAction, {}},
       "",
       uid,
       "sign in to change notification delay",
       [](const settingsSnapshot& s) { return s.notificationDelaySeconds == 10; }},
      {{"choose sound", setSoundAction, std::string("hallAlert")},
       "",
       "",
       "sign in to change alert sound",
       [](const settingsSnapshot& s) { return s.notificationSound == "hallAlert"; }},
      {{"step sound", soundAction, {}},
       token,
       "",
       "sign in to change alert sound",
       [](const settingsSnapshot& s) { return s.notificationSound == "bell"; }},
  };
  // The log accumulates across rows, so each reporting row must add exactly one line to this
  // running count.
  size_t logLines = 0;
  for (const row& r : rows) {
    resetTo(5, "criticalAlarm", "medium", false);
    // Overrides the session with the row's token and uid, one or both of them empty.
    testing::signInAs(state, r.idToken, r.uid);
    recordingBridge::reset();
    run(r.action);
    // Step rows step from the reset values: medium to high, 5 to 10, criticalAlarm to bell.
    EXPECT_TRUE(r.changed(state.settings())) << r.action.name;
    auto updates = recordingBridge::updates();
    ASSERT_EQ(updates.size(), 1u) << r.action.name;
    EXPECT_EQ(updates[0].message, r.logLine ? "Temporary issue" : "") << r.action.name;
    auto log = logged();
    if (r.logLine) {
      ASSERT_EQ(log.size(), ++logLines) << r.action.name;
      EXPECT_EQ(log.back(), r.logLine);
    } else {
      EXPECT_EQ(log.size(), logLines) << r.action.name;
    }
  }
  // Signed out, no row reached the backend.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Settings, FailedSaveShowsTemporaryIssueAndKeepsTheChoice) {
  signIn();
  // Every PATCH to the record now answers status 500 with body "down", for all rows and for the
  // direct calls after them.
  server.on("PATCH", recordPath(), fakeResponse{.status = 500, .body = "down"});
  // The backend error text, which each action's log line prefixes with its own context.
  const std::string refused = "patch user settings failed: status=500 body=down";
  struct row {
    panelAction action;
    const char* prefix;
    std::function<bool(const settingsSnapshot&)> kept;
  };
  const row rows[] = {
      {{"sensitivity", setSensAction, std::string("low")},
       "Save sensitivity failed: ",
       [](const settingsSnapshot& s) { return s.sensitivity == "low"; }},
      {{"auto-arm", autoArmAction, {}},
       "Save auto-arm setting failed: ",
       [](const settingsSnapshot& s) { return s.autoArmOnLock; }},
      {{"delay", setDelayAction, int64_t{20}},
       "save notification delay failed: ",
       [](const settingsSnapshot& s) { return s.notificationDelaySeconds == 20; }},
      {{"delay step", delayAction, {}},
       "save notification delay failed: ",
       [](const settingsSnapshot& s) { return s.notificationDelaySeconds == 10; }},
      {{"sound", setSoundAction, std::string("hallAlert")},
       "save alert sound failed: ",
       [](const settingsSnapshot& s) { return s.notificationSound == "hallAlert"; }},
      {{"sound step", soundAction, {}},
       "save alert sound failed: ",
       [](const settingsSnapshot& s) { return s.notificationSound == "bell"; }},
  };
  for (const row& r : rows) {
    resetTo(5, "criticalAlarm", "medium", false);
    recordingBridge::reset();
    run(r.action);
    // The choice stays in local state even though the save failed.
    EXPECT_TRUE(r.kept(state.settings())) << r.action.name;
    auto updates = recordingBridge::updates();
    ASSERT_EQ(updates.size(), 1u) << r.action.name;
    EXPECT_EQ(updates[0].message, "Temporary issue") << r.action.name;
    // For example, the sound row expects "save alert sound failed: patch user settings failed:
    // status=500 body=down".
    EXPECT_EQ(logged().back(), r.prefix + refused) << r.action.name;
  }

  // The returned error keeps the backend's error retrievable.
  Error err = setNotificationDelay(state, client, 30);
  // The outer text carries both layers, while cause() returns the inner backend error unchanged.
  EXPECT_EQ(err.text(), "save notification delay failed: " + refused);
  EXPECT_EQ(err.cause().text(), refused);
  // setSoundSetting wraps the backend error the same way.
  err = setSoundSetting(state, client, "silent");
  EXPECT_EQ(err.cause().text(), refused);
}

TEST_F(Settings, ActionLoopCarriesOutThePanelCodes) {
  signIn();
  appActions actions;
  // Five panel codes, the arm toggle and four settings, are each looked up and queued before the
  // loop starts.
  for (int32_t code :
       {toggleArmCode, delay0Code, soundDigitalBuzzerCode, sensitivityLowCode, toggleAutoArmCode}) {
    auto a = actionForCode(code);
    ASSERT_TRUE(a);
    // Each action goes on its own queue; the order in which queues are served is not assumed, so
    // the bodies are matched unordered below.
    actions.offer(a->queue, a->element);
  }
  // handleActions runs until it takes the quit action, so it needs its own thread.
  std::thread loop([&] { handleActions(state, client, actions); });
  // Waiting for all five requests before quitting keeps any of them from being cut off by the
  // quit.
  EXPECT_TRUE(server.waitForRequests(5));
  actions.offer(actionQueue::quit, {});
  loop.join();

  std::vector<json> bodies;
  for (const auto& r : server.requests()) bodies.push_back(bodyOf(r));
  // The arm toggle's body is the bare value true, not an object.
  EXPECT_THAT(bodies,
              ::testing::UnorderedElementsAre(json(true), json{{"notificationDelaySeconds", 0}},
                                              json{{"notificationSound", "digitalBuzzer"}},
                                              json{{"sensitivity", "low"}}, json{{"autoArmOnLock", true}}));
  EXPECT_TRUE(state.guard().armed);
  const settingsSnapshot settings = state.settings();
  EXPECT_EQ(settings.notificationDelaySeconds, 0);
  EXPECT_EQ(settings.notificationSound, "digitalBuzzer");
  EXPECT_EQ(settings.sensitivity, "low");
  EXPECT_TRUE(settings.autoArmOnLock);
}

}  // namespace
}  // namespace qv
