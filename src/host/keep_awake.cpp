#include "host/keep_awake.h"

#include <signal.h>

#include <condition_variable>
#include <thread>
#include <utility>

#include "base/activity_log.h"

namespace qv {

// What a holder shares with the watchers of its children.
struct keepAwakeHolder::held {
  explicit held(const Clock& c) : clock(&c) {}

  bool holds(const std::shared_ptr<ChildProcess>& c) EXCLUDES(mu) {
    MutexLock lock(mu);
    return child == c;
  }

  const Clock* const clock;
  Mutex mu;
  std::shared_ptr<ChildProcess> child GUARDED_BY(mu);
  bool noSleepEnabled GUARDED_BY(mu) = false;
};

namespace {

// Watchers still running; lets tests wait until none logs any more.
struct watcherCount {
  Mutex mu;
  std::condition_variable idle;
  int running GUARDED_BY(mu) = 0;
};

watcherCount& watchers() {
  static auto* w = new watcherCount();
  return *w;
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

Error setSystemNoSleep(bool on) { return setSystemNoSleep(on, platformKeepAwakeCommands()); }

keepAwakeHolder::keepAwakeHolder(const Clock& clock) : held_(std::make_shared<held>(clock)) {}

void keepAwakeHolder::start() { start(platformKeepAwakeCommands()); }
void keepAwakeHolder::stop() { stop(platformKeepAwakeCommands()); }

void keepAwakeHolder::start(const keepAwakeCommands& commands) {
  MutexLock serialised(startStopMu_);
  const Clock& clock = *held_->clock;
  bool noSleepEnabled = false;
  {
    MutexLock lock(held_->mu);
    if (held_->child) return;
    noSleepEnabled = held_->noSleepEnabled;
  }
  // Started without the record's lock; `startStopMu_` keeps a second start out.
  auto started = ChildProcess::start(commands.hold, {.captureOutput = true});
  if (!started.ok()) {
    appendLogLine("start " + commands.hold.front() + " failed: " + started.err.text(), clock);
    return;
  }
  std::shared_ptr<ChildProcess> child = started.value;
  {
    MutexLock lock(held_->mu);
    held_->child = child;
  }
  if (!noSleepEnabled && !commands.noSleepOn.empty()) {
    if (Error err = setSystemNoSleep(true, commands)) {
      appendLogLine(err.text(), clock);
    } else {
      {
        MutexLock lock(held_->mu);
        held_->noSleepEnabled = true;
      }
      appendLogLine("pmset disablesleep enabled while armed", clock);
    }
  }

  // Waits for the child to exit. If it is still the held child, nobody stopped it: it
  // died on its own (a refused inhibitor, a kill from outside), which is logged with
  // what it said before it is forgotten, so the next start launches a new one.
  {
    watcherCount& w = watchers();
    MutexLock lock(w.mu);
    ++w.running;
  }
  std::thread([h = held_, child = std::move(child)] {
    Error exit = child->wait();
    if (h->holds(child)) {
      std::string reason = exit ? exit.text() : "exit status 0";
      if (std::string said = child->output(); !said.empty()) reason += ": " + said;
      appendLogLine("keep-awake ended: " + reason, *h->clock);
      MutexLock lock(h->mu);
      if (h->child == child) h->child.reset();
    }
    watcherCount& w = watchers();
    MutexLock lock(w.mu);
    if (--w.running == 0) w.idle.notify_all();
  }).detach();
}

void keepAwakeHolder::stop(const keepAwakeCommands& commands) {
  MutexLock serialised(startStopMu_);
  std::shared_ptr<ChildProcess> child;
  bool noSleepEnabled = false;
  {
    MutexLock lock(held_->mu);
    child.swap(held_->child);
    noSleepEnabled = std::exchange(held_->noSleepEnabled, false);
  }
  if (child) child->kill(SIGKILL);
  if (!noSleepEnabled) return;
  if (Error err = setSystemNoSleep(false, commands)) {
    appendLogLine(err.text(), *held_->clock);
  } else {
    appendLogLine("pmset disablesleep restored", *held_->clock);
  }
}

std::shared_ptr<ChildProcess> keepAwakeHolder::child() const {
  MutexLock lock(held_->mu);
  return held_->child;
}

bool keepAwakeHolder::noSleepEnabled() const {
  MutexLock lock(held_->mu);
  return held_->noSleepEnabled;
}

void waitForKeepAwakeWatchers() {
  watcherCount& w = watchers();
  MutexLock lock(w.mu);
  w.idle.wait(lock.native(), [&w]() REQUIRES(w.mu) { return w.running == 0; });
}

}  // namespace qv
