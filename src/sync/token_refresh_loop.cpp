#include "sync/token_refresh_loop.h"

#include "app/tokens.h"
#include "base/activity_log.h"
#include "base/ticker.h"

namespace qv {

void tokenRefreshLoop(appState& state, firebaseClient& client) { tokenRefreshLoop(state, client, nullptr); }

void tokenRefreshLoop(appState& state, firebaseClient& client, const StopSignal* stop) {
  // Ticks missed while a refresh ran late are dropped, not bunched.
  Ticker ticker(*state.clock, tokenRefreshInterval, stop);
  while (ticker.next()) {
    if (!state.session().signedIn()) continue;
    if (Error err = refreshSessionToken(state, client)) {
      appendLogLine("periodic token refresh failed: " + err.text());
    }
  }
}

}  // namespace qv
