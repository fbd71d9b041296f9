// Tamper events: what a thief does that the accelerometer may miss (closing the lid,
// pulling the charger, asking the machine to sleep or shut down), as the system reports
// them. Linux: UPower's LidIsClosed and OnBattery and logind's PrepareForSleep and
// PrepareForShutdown, followed in-process over the system bus. macOS: the clamshell and
// power-source readings of `ioreg` and `pmset`, polled. Only the edges count: the lid
// closing, the machine leaving mains power, a sleep or shutdown starting; opening the lid
// again or plugging back in reports nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"

namespace qv {

enum class tamperKind { lidClosed, chargerUnplugged, sleepRequested, shutdownRequested };

// The kind as the user record's lastTamper.kind holds it: "lidClosed", "chargerUnplugged",
// "sleepRequested" or "shutdownRequested".
std::string_view tamperRecordKind(tamperKind kind);
// The activity log's line: "tamper: lid closed", "tamper: charger unplugged",
// "tamper: sleep requested" or "tamper: shutdown requested".
std::string_view tamperLogLine(tamperKind kind);
// Sleep and shutdown: the machine is about to stop, so there is no time for a delay.
bool tamperStopsTheMachine(tamperKind kind);

// Where a source delivers. Called on the source's own thread, one call at a time, never
// with a lock of the caller's held; a call must return promptly.
class tamperListener {
 public:
  virtual ~tamperListener() = default;
  virtual void tamper(tamperKind kind) = 0;
  // The machine has woken from a sleep that was announced (PrepareForSleep(false)).
  virtual void resumed() = 0;
  // A remark worth one log line: a service that is missing or went away. Each is given
  // once per source and service, never on every look.
  virtual void notice(std::string_view line) = 0;
};

class tamperEventSource {
 public:
  virtual ~tamperEventSource() = default;
  // Starts following the system on a thread of its own and returns at once; call once.
  // `listener` must outlive the source. Destroying the source stops that thread.
  virtual void start(tamperListener& listener) = 0;
};

// The source of the OS we were built for. macOS: the clamshell and power-source readings
// every `pollInterval` of `clock`.
std::unique_ptr<tamperEventSource> newPlatformTamperEventSource(Clock& clock);

// True when `ioreg -r -k AppleClamshellState -d 1` shows the lid closed
// ("AppleClamshellState" = Yes), false when open (= No); none when the key is missing (a
// machine without a lid) or its value is neither.
std::optional<bool> ioregClamshellClosed(std::string_view output);
// True when `pmset -g ps` (or `pmset -g batt`) says the machine draws from its battery
// ("Now drawing from 'Battery Power'"), false for 'AC Power'; none for anything else.
std::optional<bool> pmsetOnBattery(std::string_view output);

// The macOS source: runs `ioreg -r -k AppleClamshellState -d 1` and `pmset -g ps` at each
// look and reports the edges between two good readings. Sleep and shutdown requests come
// from IOKit's power notifications on macOS, which are not part of this source. Built on
// every OS so it is tested everywhere.
class commandTamperSource final : public tamperEventSource {
 public:
  static constexpr std::chrono::seconds pollInterval{2};

  explicit commandTamperSource(Clock& clock);
  ~commandTamperSource() override;
  commandTamperSource(const commandTamperSource&) = delete;
  commandTamperSource& operator=(const commandTamperSource&) = delete;

  void start(tamperListener& listener) override;
  // One look: runs both commands and reports what changed since the last good reading.
  // The first good reading of each only sets the starting point. A command that fails or
  // says nothing usable is reported to notice() the first time only.
  void look(tamperListener& listener) EXCLUDES(stateLockHeld);

 private:
  Clock& clock_;
  struct worker;
  std::unique_ptr<worker> worker_;
  std::optional<bool> lidClosed_;
  std::optional<bool> onBattery_;
  bool lidNoticeGiven_ = false;
  bool powerNoticeGiven_ = false;
};

// A delay lock on sleep and shutdown: while held, the system waits (up to its own limit)
// before it sleeps or shuts down, so the alert can be written first. Linux: logind's
// Inhibit("sleep:shutdown", ..., "delay"), held as the file descriptor it returns.
// One thread at a time.
class sleepDelayLock {
 public:
  virtual ~sleepDelayLock() = default;
  // Takes the lock unless held. The error names the step (no bus, no logind, refused).
  virtual Error take() EXCLUDES(stateLockHeld) = 0;
  // Releases the lock; nothing when not held.
  virtual void release() = 0;
  virtual bool held() const = 0;
};

// The lock of the OS we were built for; on macOS one that holds nothing (IOKit's power
// notifications, not a command line, would be the way there).
std::unique_ptr<sleepDelayLock> newPlatformSleepDelayLock();

}  // namespace qv
