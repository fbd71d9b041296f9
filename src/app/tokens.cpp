/*
 * Renews the current session's ID token under refreshMu. It reads one session snapshot and falls
 * back to the saved refresh token when the session holds none. It then asks the client for fresh
 * tokens and keeps them only while the generation captured at the start is still current. That
 * generation is checked twice: as the condition of saveRefreshTokenIf, and again by replaceTokens,
 * which refuses a stale generation.
 */
#include "app/tokens.h"

#include <string>

#include "backend/secret_store.h"
#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {

namespace {

constexpr const char* notSignedInError = "not signed in";

// True only while the session is the one whose generation was captured and is still signed in.
bool sessionIsCurrent(appState& state, uint64_t generation) {
  const sessionSnapshot now = state.session();
  return now.generation == generation && now.signedIn();
}

}  // namespace

Error refreshSessionToken(appState& state, firebaseClient& client) {
  MutexLock refreshLock(state.refreshMu);
  const sessionSnapshot session = state.session();
  std::string refreshToken = trimmed(session.refreshToken);
  const uint64_t generation = session.generation;
  if (!session.signedIn()) return Error::New(notSignedInError);

  // After trimming, an empty in-memory token falls back to the secret store; a load failure is
  // returned as it is.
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
  // An empty refresh token in the answer keeps the one the request used.
  std::string renewed = trimmed(fresh.value.refreshToken);
  if (!renewed.empty()) {
    current = renewed;
    Error err = saveRefreshTokenIf(renewed, [&] { return sessionIsCurrent(state, generation); });
    // A failed save is only logged, so the in-memory tokens are still replaced.
    if (err) appendLogLine("save refreshed token failed: " + err.text());
  }
  if (!state.replaceTokens(generation, fresh.value.idToken, current)) return Error::New(notSignedInError);
  return {};
}

}  // namespace qv
