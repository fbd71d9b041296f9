// Start-up: the worker that fills in the defaults and starts the long-lived workers.
#pragma once

#include "app/actions.h"
#include "app/state.h"
#include "backend/firebase_client.h"

namespace qv {

// Reads the device identity, sets the default settings, refreshes the panel and
// starts the workers in their fixed order. Returns once they are started; the
// workers are never joined.
void runApp(appState& state, firebaseClient& client, appActions& actions);

// The part of start-up that fills in the default settings and the device identity,
// under `mu`; on its own so tests can check it without starting workers.
void applyStartupDefaults(appState& state, const std::string& deviceID, const std::string& deviceName);

}  // namespace qv
