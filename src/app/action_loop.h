// The action loop: the only receiver of the panel's action queues. Carries out one
// action at a time on its own worker until a quit action ends it.
#pragma once

#include <bitset>

#include "app/actions.h"
#include "app/state.h"
#include "backend/firebase_client.h"

namespace qv {

// Runs until quit. Actions whose operation the build does not have are never taken
// from their queues.
void handleActions(appState& state, firebaseClient& client, appActions& actions) EXCLUDES(state.mu);

// The queues the loop serves.
std::bitset<actionQueueCount> handledQueues();

}  // namespace qv
