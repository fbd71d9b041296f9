// Keep-awake while armed: a child process that holds the machine awake for as long as
// it runs, plus (on macOS) the system's disablesleep setting. Any worker may call these;
// never with `mu` held. Failures go to the activity log.
#pragma once

#include "app/state.h"
#include "base/error.h"

namespace qv {

void startKeepAwake(appState& state);
void stopKeepAwake(appState& state);
// Switches the system's sleep setting; an error carries the tool's own message.
Error setSystemNoSleep(bool on);

}  // namespace qv
