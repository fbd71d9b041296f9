#include "sync/heartbeat_loop.h"

#include <string>

#include "app/remote_changes.h"
#include "app/tokens.h"
#include "base/activity_log.h"

namespace qv {
namespace {

// How long a disarmed or signed-out worker waits when nothing wakes it.
constexpr std::chrono::hours idleWait{1};

struct guardLook {
  std::string idToken;
  std::string uid;
  uint64_t generation = 0;
  bool guarding = false;  // armed and signed in
};

guardLook look(appState& state) {
  const stateSnapshot s = state.snapshot();
  return {s.session.idToken, s.session.uid, s.session.generation, s.armedAndSignedIn()};
}

bool stopped(const StopSignal* stop) { return stop != nullptr && stop->closed(); }

bool refused(const Error& err) {
  const std::string& text = err.text();
  return text.find("status=401") != std::string::npos || text.find("status=403") != std::string::npos;
}

}  // namespace

void runHeartbeat(appState& state, firebaseClient& client, Wakeup& changed, const StopSignal* stop) {
  Clock& clock = *state.clock;
  bool beating = false;  // guarding since the last look, in `generation`'s session
  uint64_t generation = 0;
  bool failing = false;
  MonoTime next{};
  while (!stopped(stop)) {
    const guardLook g = look(state);
    if (!g.guarding) {
      beating = false;
      failing = false;
      clock.waitFor(changed, idleWait);
      continue;
    }
    if (!beating || g.generation != generation) {
      // Newly armed (or armed in another session): the first heartbeat goes at once.
      beating = true;
      generation = g.generation;
      failing = false;
      next = clock.monotonic();
    }
    if (clock.monotonic() >= next) {
      Error err = client.writeHeartbeat(g.idToken, g.uid);
      if (err) {
        if (!failing) appendLogLine("heartbeat failed: " + err.text(), clock);
        failing = true;
        // An expired token is renewed for the next tick, unless its session has ended.
        if (refused(err) && currentSessionGeneration(state) == g.generation) {
          (void)refreshSessionToken(state, client);
        }
      } else if (failing) {
        appendLogLine("heartbeat written again", clock);
        failing = false;
      }
      // Ticks missed while a write ran long are dropped, not made up in a burst.
      next += heartbeatPeriod;
      for (const MonoTime now = clock.monotonic(); next <= now;) next += heartbeatPeriod;
    }
    clock.waitFor(changed, next - clock.monotonic());
  }
}

}  // namespace qv
