// The looping alarm sound. Any worker may call these; never with `mu` held.
#pragma once

#include <string>

#include "app/state.h"

namespace qv {

// The file to play for a sound setting, or "" for no sound.
std::string resolveAlertSoundFile(const std::string& sound);
// Stops whatever plays, then loops the setting's file until stopped.
void startLoopingAlertSound(appState& state, const std::string& sound);
// Stops the loop; harmless when nothing plays.
void stopAlertSound(appState& state);

}  // namespace qv
