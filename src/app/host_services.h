// Keep-awake and the alarm sound as the operations on appState use them. Any worker may
// call these; never with `mu` held.
#pragma once

#include <functional>
#include <string>

#include "app/state.h"
#include "host/alert_sound.h"

namespace qv {

void startKeepAwake(appState& state);
void stopKeepAwake(appState& state);

// Whether a loop about to start is still wanted; called with `mu` held.
using alertSoundWanted = std::function<bool(const appState&)>;

// Stops whatever plays, then loops the setting's file until stopped. With `wanted`, the
// loop starts only if it holds at the moment the loop is registered; it returns false
// then, with nothing playing. A stop that runs at any point during the start always
// wins: the loop never begins after it.
void startLoopingAlertSound(appState& state, const std::string& sound);
void startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where);
bool startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where,
                            const alertSoundWanted& wanted);
// Stops the loop; harmless when nothing plays.
void stopAlertSound(appState& state);

}  // namespace qv
