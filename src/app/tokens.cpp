#include "app/tokens.h"

#include <string>

#include "backend/secret_store.h"
#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {

namespace {

bool sessionIsCurrent(appState& state, uint64_t generation) {
  MutexLock lock(state.mu);
  return state.sessionGeneration == generation && !state.idToken.empty() && !state.uid.empty();
}

}  // namespace

Error refreshSessionToken(appState& state, firebaseClient& client) {
  MutexLock refreshLock(state.refreshMu);
  std::string refreshToken;
  bool signedIn = false;
  uint64_t generation = 0;
  {
    MutexLock lock(state.mu);
    refreshToken = trimmed(state.refreshToken);
    signedIn = !state.idToken.empty() && !state.uid.empty();
    generation = state.sessionGeneration;
  }
  if (!signedIn) return Error::New("not signed in");

  if (refreshToken.empty()) {
    Result<std::string> loaded = loadRefreshToken();
    if (!loaded.ok()) return loaded.err;
    refreshToken = trimmed(loaded.value);
  }
  if (refreshToken.empty()) return Error::New("missing refresh token");

  Result<fbAuthResponse> fresh = client.refreshIDToken(refreshToken);
  if (!fresh.ok()) return fresh.err;

  // A session that ended while the request ran (sign-out, or the account moving to
  // another machine) must not come back through this refresh.
  std::string current = refreshToken;
  std::string renewed = trimmed(fresh.value.refreshToken);
  if (!renewed.empty()) {
    current = renewed;
    Error err = saveRefreshTokenIf(renewed, [&] { return sessionIsCurrent(state, generation); });
    if (err) appendLogLine("save refreshed token failed: " + err.text());
  }
  {
    MutexLock lock(state.mu);
    if (state.sessionGeneration != generation) return Error::New("not signed in");
    state.idToken = fresh.value.idToken;
    state.refreshToken = current;
  }
  return {};
}

}  // namespace qv
