// Keep-awake while armed: a child process that holds the machine awake for as long as
// it runs, plus (on macOS) the system's disablesleep setting. Failures go to the
// activity log.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/process.h"

namespace qv {

// The commands keep-awake runs on one OS; plain data so every OS's table is tested
// everywhere.
struct keepAwakeCommands {
  // The child that holds the machine awake until it is killed.
  std::vector<std::string> hold;
  // Switch the system's sleep setting on ("forbid sleep") and back off; both empty where
  // the OS has no such setting, and then nothing is run or logged for it.
  std::vector<std::string> noSleepOn;
  std::vector<std::string> noSleepOff;
};

// macOS: caffeinate -dims, and pmset -a disablesleep 1|0.
const keepAwakeCommands& macosKeepAwakeCommands();
// Linux: a systemd-inhibit lock on idle, sleep and the lid switch, held for as long as its
// command runs. That command watches process `owner` and ends with it, so the lock never
// outlives us even when we crash. No sleep setting: changing it needs root.
keepAwakeCommands linuxKeepAwakeCommands(pid_t owner);
// The table of the OS we were built for.
const keepAwakeCommands& platformKeepAwakeCommands();

// Switches the system's sleep setting; an error carries the tool's own message.
Error setSystemNoSleep(bool on) EXCLUDES(stateLockHeld);
Error setSystemNoSleep(bool on, const keepAwakeCommands& commands) EXCLUDES(stateLockHeld);

// Holds the machine awake between start and stop: owns the holding child and remembers
// whether it switched the sleep setting. Any thread may call any member; starts and
// stops are serialised, so a stop that comes while a start is still switching the
// setting on waits for it and then switches it off again. Never call with a lock held
// that a child's exit could need (the state's above all): start and stop run child
// processes.
class keepAwakeHolder {
 public:
  // `clock` stamps the log lines; it outlives the holder and its watchers.
  explicit keepAwakeHolder(const Clock& clock);
  keepAwakeHolder(const keepAwakeHolder&) = delete;
  keepAwakeHolder& operator=(const keepAwakeHolder&) = delete;

  void start() EXCLUDES(startStopMu_, stateLockHeld);
  void start(const keepAwakeCommands& commands) EXCLUDES(startStopMu_, stateLockHeld);
  void stop() EXCLUDES(startStopMu_, stateLockHeld);
  void stop(const keepAwakeCommands& commands) EXCLUDES(startStopMu_, stateLockHeld);

  // The running holder child, if any.
  std::shared_ptr<ChildProcess> child() const;
  // Whether the sleep setting is switched on by us (the pmset disablesleep on macOS).
  bool noSleepEnabled() const;

 private:
  struct held;

  // Serialises starts and stops, sleep setting included; taken before the record's lock.
  Mutex startStopMu_;
  // Shared with the watcher of each child, which may outlive a start by a while.
  std::shared_ptr<held> held_;
};

// Blocks until every keep-awake child started so far has exited and its watcher is done
// with its holder. For tests: call it after the last stop, before the clock goes away.
void waitForKeepAwakeWatchers() EXCLUDES(stateLockHeld);

}  // namespace qv
