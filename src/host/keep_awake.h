// Keep-awake while armed: a child process that holds the machine awake for as long as
// it runs, plus (on macOS) the system's disablesleep setting. Any worker may call these;
// never with `mu` held. Failures go to the activity log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/state.h"
#include "base/error.h"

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

void startKeepAwake(appState& state);
void startKeepAwake(appState& state, const keepAwakeCommands& commands);
void stopKeepAwake(appState& state);
void stopKeepAwake(appState& state, const keepAwakeCommands& commands);
// Switches the system's sleep setting; an error carries the tool's own message.
Error setSystemNoSleep(bool on);
Error setSystemNoSleep(bool on, const keepAwakeCommands& commands);

// Blocks until every keep-awake child started so far has exited and its watcher is done
// with the state. For tests: call it after the last stop, before the state goes away.
void waitForKeepAwakeWatchers();

}  // namespace qv
