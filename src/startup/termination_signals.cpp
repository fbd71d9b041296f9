/*
 * Blocks SIGTERM, SIGINT and SIGHUP and takes them on one detached watcher with sigwait, which
 * logs each signal and calls quitApplication; blockTerminationSignals must run before any thread
 * exists so that every thread inherits the mask.
 */
#include "startup/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <thread>

#include "app/quit.h"
#include "base/activity_log.h"
#include "base/thread_name.h"

namespace qv {

namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

std::string signalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      // Only reached for a signal outside the set, which sigwait on this set does not return.
      return "signal " + std::to_string(sig);
  }
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t set = terminationSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void startTerminationSignalWatcher(appState& state) {
  std::thread([&state] {
    nameThisThread("qv-signals");
    const sigset_t set = terminationSignals();
    for (;;) {
      int sig = 0;
      // A failed sigwait is simply retried, and sig is not read.
      if (::sigwait(&set, &sig) != 0) continue;
      appendLogLine("received " + signalName(sig) + ", quitting", *state.clock);
      // Later signals find the quit under way and change nothing.
      quitApplication(state);
    }
  }).detach();
}

}  // namespace qv
