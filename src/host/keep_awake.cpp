#include "host/keep_awake.h"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "app/activity_log.h"

namespace qv {

namespace {

// Watchers still running; lets tests wait until none touches a state any more.
struct watcherCount {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
};

watcherCount& watchers() {
  static auto* w = new watcherCount();
  return *w;
}

// Serialises starts and stops, sleep setting included: a stop that comes while a start
// is still switching the setting on waits for it, and then switches it off again. Never
// taken while `mu` is held; `mu` may be taken under it.
std::mutex& startStopMu() {
  static auto* m = new std::mutex();
  return *m;
}

bool holds(appState& state, const std::shared_ptr<ChildProcess>& child) {
  MutexLock lock(state.mu);
  return state.keepAwakeCmd == child;
}

// Waits for `child` to exit. If it is still the held child, nobody stopped it: it died
// on its own (a refused inhibitor, a kill from outside), which is logged with what it
// said before it is forgotten, so the next start launches a new one.
void watchKeepAwakeChild(appState& state, std::shared_ptr<ChildProcess> child) {
  {
    std::lock_guard lock(watchers().mu);
    ++watchers().running;
  }
  std::thread([&state, child = std::move(child)] {
    Error exit = child->wait();
    if (holds(state, child)) {
      std::string reason = exit ? exit.text() : "exit status 0";
      if (std::string said = child->output(); !said.empty()) reason += ": " + said;
      appendLogLine("keep-awake ended: " + reason, *state.clock);
      MutexLock lock(state.mu);
      if (state.keepAwakeCmd == child) state.keepAwakeCmd.reset();
    }
    std::lock_guard lock(watchers().mu);
    if (--watchers().running == 0) watchers().idle.notify_all();
  }).detach();
}

}  // namespace

const keepAwakeCommands& macosKeepAwakeCommands() {
  static const keepAwakeCommands table{
      .hold = {"caffeinate", "-dims"},
      .noSleepOn = {"pmset", "-a", "disablesleep", "1"},
      .noSleepOff = {"pmset", "-a", "disablesleep", "0"},
  };
  return table;
}

keepAwakeCommands linuxKeepAwakeCommands(pid_t owner) {
  // tail checks every second whether `owner` is still alive and exits when it is not;
  // systemd-inhibit then ends and logind drops the lock. Killing systemd-inhibit ends
  // tail too: systemd-inhibit gives its command a parent-death signal.
  return {
      .hold = {"systemd-inhibit", "--what=idle:sleep:handle-lid-switch", "--mode=block", "--who=Quivvel",
               "--why=Guarding this computer against being moved", "tail", "--pid=" + std::to_string(owner),
               "-f", "/dev/null"},
      .noSleepOn = {},
      .noSleepOff = {},
  };
}

Error setSystemNoSleep(bool on, const keepAwakeCommands& commands) {
  const auto& argv = on ? commands.noSleepOn : commands.noSleepOff;
  const char* value = on ? "1" : "0";
  if (argv.empty())
    return Error::New(std::string("disablesleep=") + value + ": no such setting on this system");
  ProcessRun run = runProcess(argv, {.combineStderr = true});
  if (!run.err) return {};
  std::string detail = run.output.empty() ? run.err.text() : run.output;
  return Error::WithCause(std::string("pmset disablesleep=") + value + " failed: " + detail, run.err);
}

void startKeepAwake(appState& state, const keepAwakeCommands& commands) {
  std::lock_guard serialised(startStopMu());
  std::shared_ptr<ChildProcess> child;
  bool noSleepEnabled = false;
  {
    MutexLock lock(state.mu);
    if (state.keepAwakeCmd) return;
    auto started = ChildProcess::start(commands.hold, {.captureOutput = true});
    if (!started.ok()) {
      lock.unlock();
      appendLogLine("start " + commands.hold.front() + " failed: " + started.err.text(), *state.clock);
      return;
    }
    child = started.value;
    state.keepAwakeCmd = child;
    noSleepEnabled = state.pmsetNoSleepEnabled;
  }
  if (!noSleepEnabled && !commands.noSleepOn.empty()) {
    if (Error err = setSystemNoSleep(true, commands)) {
      appendLogLine(err.text(), *state.clock);
    } else {
      {
        MutexLock lock(state.mu);
        state.pmsetNoSleepEnabled = true;
      }
      appendLogLine("pmset disablesleep enabled while armed", *state.clock);
    }
  }
  watchKeepAwakeChild(state, std::move(child));
}

void stopKeepAwake(appState& state, const keepAwakeCommands& commands) {
  std::lock_guard serialised(startStopMu());
  std::shared_ptr<ChildProcess> child;
  bool noSleepEnabled = false;
  {
    MutexLock lock(state.mu);
    child.swap(state.keepAwakeCmd);
    noSleepEnabled = std::exchange(state.pmsetNoSleepEnabled, false);
  }
  if (child) child->kill(SIGKILL);
  if (!noSleepEnabled) return;
  if (Error err = setSystemNoSleep(false, commands)) {
    appendLogLine(err.text(), *state.clock);
  } else {
    appendLogLine("pmset disablesleep restored", *state.clock);
  }
}

void startKeepAwake(appState& state) { startKeepAwake(state, platformKeepAwakeCommands()); }
void stopKeepAwake(appState& state) { stopKeepAwake(state, platformKeepAwakeCommands()); }
Error setSystemNoSleep(bool on) { return setSystemNoSleep(on, platformKeepAwakeCommands()); }

void waitForKeepAwakeWatchers() {
  std::unique_lock lock(watchers().mu);
  watchers().idle.wait(lock, [] { return watchers().running == 0; });
}

}  // namespace qv
