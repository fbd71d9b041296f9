/*
 * Tests how handleRTDBEvent applies realtime-database stream events to the app state, using the
 * protectionTest fixture with a signed-in session, a recording bridge that captures panel
 * refreshes, and a per-test secret store. Each test builds a "put" or "patch" payload with put(),
 * feeds it in, then checks settings, guard flags, session fields, the activity log, keep-awake and
 * the alarm's stop signal. Several tests replay an event to show that a repeat changes nothing and
 * triggers no refresh. The sign-out tests also read the secret store to see whether the refresh
 * token survives the event.
 */
#include "app/remote_changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/machine_texts.h"
#include "app/protection_fixture.h"
#include "backend/secret_store.h"
#include "base/stop_signal.h"
#include "support/memory_secret_store.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::recordingBridge;
using testing::runningArmCountdowns;

// The exact activity-log lines expected when the stream flips armed; they are compared as whole
// strings, so any change to the logged wording breaks these tests.
constexpr const char* remoteArmLine = "remote arm detected; starting keep-awake";
constexpr const char* remoteDisarmLine = "remote disarm detected; stopping keep-awake";

// Builds an event payload as JSON text with path and data spliced in unescaped: put("/armed",
// "true") gives {"path":"/armed","data":true}. data must already be JSON text, so strings need
// their own quotes, as in "\"high\"".
std::string put(const std::string& path, const std::string& data) {
  return R"({"path":")" + path + R"(","data":)" + data + "}";
}

class RemoteChanges : public testing::protectionTest {
 protected:
  RemoteChanges() {
    // "this-device" is the ID that ThisDeviceNamedKeepsTheSession sends back in activeMacDeviceId;
    // the device name is left empty.
    state.setDevice("this-device", "");
    signIn();
    // The refresh token and email give the session fields that AnotherDeviceNamedSignsThisOneOut
    // expects to be cleared.
    testing::signInAs(state, token, uid, "refresh-1", "owner@example.com");
  }

  // Armed with keep-awake on and an alarm looping; returns the alarm's stop signal.
  StopSignal armedWithAlarm() {
    // Keep-awake must already run so disarm tests can see it stop, and alertPending is set so
    // tests can see which flag an event clears.
    startKeepAwake(state);
    StopSignal sound;
    testing::setArmed(state, true);
    testing::setAlertPending(state, true);
    // The alarm is tracked under state.mu; the caller checks closed() on the returned signal to
    // learn whether an event stopped the sound.
    MutexLock lock(state.mu);
    state.alarmSound.track(sound);
    return sound;
  }

  // Each test keeps the refresh token in its own store, so tests running side by side
  // never see each other's item.
  testing::memorySecretStore secrets;
  // Declared after secrets, so it is built after the store it points at and torn down before it.
  scopedSecretStore useSecrets{secrets};
};

// Each row resets the settings, sends one put and reads the named field back. The rows show that a
// number is truncated toward zero and kept only if it lands in the allowed delay set (30.9 gives
// 30, -0.5 gives 0), that null sets the delay to 0, that sensitivity is trimmed and lowercased,
// that sounds match case exactly, and that autoArmOnLock takes only a JSON bool.
TEST_F(RemoteChanges, SingleMembersFollowTheTypeRules) {
  struct row {
    const char* path;
    const char* data;
    // Empty means no field is read for the row, so got stays empty and must match.
    const char* want;  // the field after the event, as text
    // true expects exactly one recorded panel update, false expects none; a want equal to the
    // reset value with false means the value was refused.
    bool refresh;      // a change: the panel is refreshed
  };
  const row rows[] = {
      {"/notificationDelaySeconds", "7", "5", false},  // 7 is outside the set: 5, as it was
      {"/notificationDelaySeconds", "30.9", "30", true},
      {"/notificationDelaySeconds", "-0.5", "0", true},
      {"/notificationDelaySeconds", "1e300", "5", false},
      {"/notificationDelaySeconds", "null", "0", true},
      {"/notificationDelaySeconds", "\"10\"", "5", false},
      {"/sensitivity", "\"  HIGH \"", "high", true},
      {"/sensitivity", "3", "medium", false},
      {"/sensitivity", "null", "medium", false},
      {"/notificationSound", "\"bell\"", "bell", true},
      {"/notificationSound", "\"Bell\"", "criticalAlarm", false},
      {"/autoArmOnLock", "true", "true", true},
      {"/autoArmOnLock", "1", "false", false},
      {"/alertPendingSetAt", "1700000000000", "", false},  // not a member path, not an object
      {"/deeper/path", R"({"sensitivity":"low"})", "low", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + r.data);
    // Reset before every row, so a row's result never depends on the row before it.
    state.setSetting({.sensitivity = "medium",
                      .autoArmOnLock = false,
                      .notificationDelaySeconds = 5,
                      .notificationSound = "criticalAlarm"});
    // Clears the recorded updates so the count checked below covers only this row's event.
    recordingBridge::reset();
    handleRTDBEvent(state, "put", put(r.path, r.data));

    std::string got;
    {
      const settingsSnapshot now = state.settings();
      std::string_view p = r.path;
      if (p == "/notificationDelaySeconds") got = std::to_string(now.notificationDelaySeconds);
      // The /deeper/path row carries an object whose sensitivity member the row expects to be
      // applied, so it is read from the same field.
      if (p == "/sensitivity" || p == "/deeper/path") got = now.sensitivity;
      if (p == "/notificationSound") got = now.notificationSound;
      if (p == "/autoArmOnLock") got = now.autoArmOnLock ? "true" : "false";
    }
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(recordingBridge::updates().size(), r.refresh ? 1u : 0u);
  }
}

// Each event must have no visible effect: unknown event names, text that is not JSON, a payload
// without a path, array data, null at the root, and a string where armed needs a bool. Afterwards
// there is no refresh, no log line, no arming, and the ID token is unchanged, so auth_revoked does
// not end the session.
TEST_F(RemoteChanges, EventsThatChangeNothingAreDroppedQuietly) {
  for (const auto& [name, payload] : std::vector<std::pair<const char*, std::string>>{
           {"keep-alive", "null"},
           {"cancel", "null"},
           {"auth_revoked", "\"credential is no longer valid\""},
           {"put", "not json"},
           {"put", R"({"data":{"armed":true}})"},
           {"patch", R"({"path":"/","data":[true]})"},
           {"put", put("/", "null")},
           {"put", put("/armed", "\"true\"")},
           {"update", put("/armed", "true")},
       }) {
    SCOPED_TRACE(name + std::string(" ") + payload);
    handleRTDBEvent(state, name, payload);
  }
  EXPECT_TRUE(recordingBridge::updates().empty()) << "no panel refresh";
  EXPECT_TRUE(logged().empty());
  EXPECT_FALSE(state.guard().armed);
  EXPECT_EQ(state.session().idToken, token);
}

TEST_F(RemoteChanges, RemoteArmStartsTheCountdownAndKeepAwakeOnce) {
  // Read before the event so the countdown end can be checked as exactly this time plus 5s.
  const MonoTime at = clock.monotonic();
  const std::string patch = put("/", R"({"armed":true,"alertPendingSetAt":0})");
  handleRTDBEvent(state, "patch", patch);

  EXPECT_EQ(logged(), std::vector<std::string>{remoteArmLine});
  EXPECT_TRUE(keepAwakeRuns());
  // Waits until one worker sleeps on the fake clock, so the countdown worker is running before the
  // countdowns are counted.
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(runningArmCountdowns(), 1u);
  EXPECT_TRUE(state.guard().armed);
  EXPECT_EQ(state.guard().countdownEnd, at + 5s);
  EXPECT_TRUE(state.guardChanged.take()) << "the motion monitor looks at once";
  EXPECT_TRUE(lastUpdate().armed);
  EXPECT_EQ(lastUpdate().armCountdown, "5s");
  // The arm came from the backend, so nothing is written back to it.
  EXPECT_EQ(server.requestCount(), 0u) << "the backend already says armed";

  // The same change again (the poll after the stream) is no change.
  const size_t refreshes = recordingBridge::updates().size();
  // The repeated armed=true adds no log line, no second countdown and no panel refresh.
  handleRTDBEvent(state, "put", put("/armed", "true"));
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_EQ(runningArmCountdowns(), 1u);
  EXPECT_EQ(recordingBridge::updates().size(), refreshes);
}

TEST_F(RemoteChanges, RemoteDisarmStopsKeepAwakeAndTheAlarm) {
  // Both false and null count as a disarm; each pass re-arms with armedWithAlarm first.
  for (const char* data : {"false", "null"}) {
    SCOPED_TRACE(data);
    StopSignal sound = armedWithAlarm();
    handleRTDBEvent(state, "put", put("/armed", data));

    EXPECT_TRUE(sound.closed());
    EXPECT_FALSE(keepAwakeRuns());
    EXPECT_EQ(logged().back(), remoteDisarmLine);
    EXPECT_FALSE(lastUpdate().armed);
    EXPECT_TRUE(lastUpdate().alert) << "only the flag named changes";
  }
}

TEST_F(RemoteChanges, ClearingTheAlertLeavesTheAlarmPlaying) {
  StopSignal sound = armedWithAlarm();
  // Clearing alertPending alone leaves the sound, keep-awake and armed untouched, and logs
  // nothing.
  handleRTDBEvent(state, "put", put("/alertPending", "false"));

  EXPECT_FALSE(sound.closed()) << "only a disarm stops the sound";
  EXPECT_TRUE(keepAwakeRuns());
  EXPECT_FALSE(lastUpdate().alert);
  EXPECT_TRUE(lastUpdate().armed);
  EXPECT_TRUE(logged().empty());
}

TEST_F(RemoteChanges, ThisDeviceNamedKeepsTheSession) {
  // The token is stored first so the test can check that the event keeps it.
  ASSERT_FALSE(saveRefreshToken("refresh-1"));
  // The device ID is padded with spaces and must still match this device after trimming; the
  // sensitivity in the same event is applied too.
  handleRTDBEvent(state, "put", put("/", R"({"activeMacDeviceId":" this-device ","sensitivity":"low"})"));

  EXPECT_EQ(state.session().idToken, token);
  EXPECT_EQ(state.session().activeMacDeviceID, "this-device");
  EXPECT_EQ(state.settings().sensitivity, "low");
  EXPECT_EQ(loadRefreshToken().value, "refresh-1");
}

TEST_F(RemoteChanges, AnotherDeviceNamedSignsThisOneOut) {
  ASSERT_FALSE(saveRefreshToken("refresh-1"));
  StopSignal sound = armedWithAlarm();
  // Read before the event to check that the sign-out raises the generation by exactly one.
  const uint64_t generation = currentSessionGeneration(state);
  handleRTDBEvent(state, "put",
                  put("/", R"({"armed":false,"sensitivity":"high","activeMacDeviceId":"other-device"})"));

  {
    const stateSnapshot now = state.snapshot();
    EXPECT_EQ(now.session.idToken, "");
    EXPECT_EQ(now.session.refreshToken, "");
    EXPECT_EQ(now.session.uid, "");
    EXPECT_EQ(now.session.email, "");
    EXPECT_FALSE(now.guard.armed);
    EXPECT_FALSE(now.guard.alertPending);
    EXPECT_EQ(now.session.activeMacDeviceID, "other-device");
    EXPECT_EQ(now.settings.sensitivity, "high") << "members merged before the device still count";
    EXPECT_EQ(now.session.generation, generation + 1);
  }
  EXPECT_TRUE(state.sessionChanged.take()) << "the realtime stream ends at once";
  EXPECT_TRUE(state.guardChanged.take());
  Result<std::string> stored = loadRefreshToken();
  // An ok result with an empty value means the item was removed, not that loading failed.
  ASSERT_TRUE(stored.ok()) << stored.err.text();
  EXPECT_EQ(stored.value, "") << "the secret-store item is deleted";
  EXPECT_TRUE(sound.closed());
  EXPECT_FALSE(keepAwakeRuns());
  // Although the event carries armed=false, only the sign-out line is logged.
  EXPECT_EQ(logged(), std::vector<std::string>{"session moved to another Mac; local session signed out"})
      << "no remote-disarm steps";
  EXPECT_EQ(lastUpdate().message, std::string(machineText.signedOutElsewhere));
  EXPECT_FALSE(lastUpdate().signedIn);
  EXPECT_EQ(server.requestCount(), 0u) << "the backend is not written";

  // Signed out, another device named again changes nothing more.
  recordingBridge::reset();
  handleRTDBEvent(state, "put", put("/activeMacDeviceId", "\"other-device\""));
  EXPECT_TRUE(recordingBridge::updates().empty());
}

// handleRTDBEvent's last argument is the session generation the event belongs to; events from the
// generation before a sign-out must not touch the new account.
TEST_F(RemoteChanges, EventsOfAnEndedSessionAreDropped) {
  const uint64_t opened = currentSessionGeneration(state);
  // A sign-out, then a sign-in to another account.
  state.endSession(sessionEnd::signedOut);
  testing::signInAs(state, token, "uid-2");
  handleRTDBEvent(state, "put", put("/", R"({"armed":true,"sensitivity":"high"})"), opened);
  EXPECT_FALSE(state.guard().armed);
  EXPECT_EQ(state.settings().sensitivity, "medium");
  EXPECT_TRUE(recordingBridge::updates().empty());

  // opened + 2 is the generation after the sign-out and the new sign-in, which this test treats as
  // current, so its event applies.
  handleRTDBEvent(state, "put", put("/sensitivity", "\"high\""), opened + 2);
  EXPECT_EQ(state.settings().sensitivity, "high") << "the current session's events still apply";
}

}  // namespace
}  // namespace qv
