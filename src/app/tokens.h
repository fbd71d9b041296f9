// Renewing the session's ID token with its refresh token.
#pragma once

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/error.h"

namespace qv {

// Replaces `idToken` (and `refreshToken`, when Firebase sends a new one, which is also
// saved in the secret store) for the session that is current when it starts. Takes
// `refreshMu` for its whole run, so refreshes never overlap; never call with `mu` held.
// Fails with "not signed in" (also when the session ends while the refresh runs: the
// ended session's tokens are then neither stored nor saved), "missing refresh token",
// or the error of loading or refreshing; a failure leaves the state's tokens as they were,
// except a refusal of the credential itself (isCredentialRefusal), which ends the session
// as expired (releaseEndedSession) before the error is returned.
Error refreshSessionToken(appState& state, firebaseClient& client) EXCLUDES(state.refreshMu, state.mu);

}  // namespace qv
