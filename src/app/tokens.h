// Renewing the session's ID token from its refresh token.
#pragma once

#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/error.h"

namespace qv {

// Buys a new ID token with the session's refresh token and stores both in the state.
// Takes `refreshMu`, then `mu` briefly; never call with either held.
Error refreshSessionToken(appState& state, firebaseClient& client);

}  // namespace qv
