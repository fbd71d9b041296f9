#include "sync/token_refresh_loop.h"

#include "app/tokens.h"
#include "base/activity_log.h"

namespace qv {

void tokenRefreshLoop(appState& state, firebaseClient& client) {
  tokenRefreshLoop(state, client, StopSignal());
}

void tokenRefreshLoop(appState& state, firebaseClient& client, const StopSignal& stop) {
  Clock& clock = *state.clock;
  MonoTime next = clock.monotonic() + tokenRefreshInterval;
  for (;;) {
    clock.sleepFor(next - clock.monotonic());
    if (stop.closed()) return;
    // Like a ticker: ticks missed while a refresh ran late are dropped, not bunched.
    const MonoTime now = clock.monotonic();
    while (next <= now) next += tokenRefreshInterval;

    bool signedIn = false;
    {
      MutexLock lock(state.mu);
      signedIn = !state.idToken.empty() && !state.uid.empty();
    }
    if (!signedIn) continue;
    if (Error err = refreshSessionToken(state, client)) {
      appendLogLine("periodic token refresh failed: " + err.text());
    }
  }
}

}  // namespace qv
