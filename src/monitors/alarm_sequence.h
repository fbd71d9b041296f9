// The motion monitor's decisions: from the accelerometer samples of each poll pass and
// the shared state, when motion starts the notification delay and when the alert is
// raised in the backend with the alarm sound. Time comes from the state's clock; the
// backend, the sound and the log are reached through motionHooks, so every transition
// can be driven in virtual time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/clock.h"
#include "base/error.h"
#include "shm/ring_buffer.h"

namespace qv {

// What the monitor does outside itself. Called on the monitor's worker, never with
// `mu` held.
class motionHooks {
 public:
  virtual ~motionHooks() = default;
  virtual Result<alertState> getAlertState(const std::string& idToken, const std::string& uid) = 0;
  virtual Error setAlertPending(const std::string& idToken, const std::string& uid, bool pending) = 0;
  // Starts the alarm loop unless the guard is no longer armed and signed in by the time
  // it would start; returns false, with nothing playing, in that case.
  virtual bool startLoopingAlertSound(const std::string& sound) = 0;
  virtual void log(std::string_view line) = 0;
  virtual void refreshPanel(std::string_view message) = 0;
};

// The hooks of the running application: the backend client, the alarm sound of the
// state, the activity log and the panel.
class clientMotionHooks final : public motionHooks {
 public:
  clientMotionHooks(appState& state, firebaseClient& client) : state_(state), client_(client) {}
  Result<alertState> getAlertState(const std::string& idToken, const std::string& uid) override;
  Error setAlertPending(const std::string& idToken, const std::string& uid, bool pending) override;
  bool startLoopingAlertSound(const std::string& sound) override;
  void log(std::string_view line) override;
  void refreshPanel(std::string_view message) override;

 private:
  appState& state_;
  firebaseClient& client_;
};

// The smallest jump in magnitude (in g) that is not yet motion: "low" 0.1, "high" 0.02,
// anything else (compared exactly, case included) 0.05.
double motionThreshold(const std::string& sensitivity);

// The monitor's variables and its poll-pass steps. Owned and used by one worker only.
class alarmSequence {
 public:
  // The states the variables make up; for tests and diagnostics.
  enum class phase { idle, settling, watching, waiting, alerting };

  // Sets the initial values: no baseline, no alert, the last trigger 20 s ago.
  alarmSequence(appState& state, motionHooks& hooks);
  alarmSequence(const alarmSequence&) = delete;
  alarmSequence& operator=(const alarmSequence&) = delete;

  // One poll pass after the ring was read: readiness, delay expiry, the armed test and
  // the sample step for each sample, oldest first. Takes `mu` itself.
  void pass(const std::vector<shm::Sample>& samples);

  phase currentPhase() const;
  // When the running notification delay ends; none when no delay runs.
  std::optional<MonoTime> delayDeadline() const { return delayDeadline_; }

 private:
  struct copiedSettings;
  void sampleStep(const shm::Sample& sample);
  // Returns false when the backend could not be read (the motion is then dropped).
  bool checkBackend(const copiedSettings& s, MonoTime now, WallTime wallNow);
  void trigger(const copiedSettings& s, MonoTime now);
  void resetTracking(MonoTime now);
  // Sets alertPending and starts the sound; false when the backend refused (logged with
  // `failedLog`) or a disarm overtook the alert, which is then taken back.
  bool raiseAlert(const std::string& idToken, const std::string& uid, const std::string& sound,
                  std::string_view failedLog);
  bool armedAndSignedInNow();

  appState& state_;
  motionHooks& hooks_;
  Clock& clock_;

  bool wasArmed_ = false;
  double baseline_ = 0;
  bool haveBaseline_ = false;
  bool alertActive_ = false;
  std::optional<MonoTime> backendCheckAfter_;
  MonoTime lastTriggerAt_;
  std::optional<MonoTime> pendingSeenAt_;
  // delayTimer: a one-shot timer polled, never waited on; set while it runs.
  std::optional<MonoTime> delayDeadline_;
  std::optional<MonoTime> delayStartedAt_;
};

}  // namespace qv
