// Keep-awake and the alarm sound as the operations on appState use them. Any worker may
// call these; never with `mu` held.
#pragma once

#include <functional>
#include <string>

#include "app/state.h"
#include "host/alert_sound.h"

namespace qv {

void startKeepAwake(appState& state) EXCLUDES(state.mu);
void stopKeepAwake(appState& state) EXCLUDES(state.mu);

// Whether a loop about to start is still wanted; called with `mu` held.
using alertSoundWanted = std::function<bool(const appState&)>;

// Stops whatever plays, then loops the setting's file until stopped. With `wanted`, the
// loop starts only if it holds at the moment the loop is registered; it returns false
// then, with nothing playing. A stop that runs at any point during the start always
// wins: the loop never begins after it.
void startLoopingAlertSound(appState& state, const std::string& sound) EXCLUDES(state.mu);
void startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where)
    EXCLUDES(state.mu);
bool startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where,
                            const alertSoundWanted& wanted) EXCLUDES(state.mu);
// Stops the loop; harmless when nothing plays.
void stopAlertSound(appState& state) EXCLUDES(state.mu);

}  // namespace qv
