#include "app/host_services.h"

namespace qv {

void startKeepAwake(appState& state) { state.keepAwake.start(); }
void stopKeepAwake(appState& state) { state.keepAwake.stop(); }

void startLoopingAlertSound(appState& state, const std::string& sound) {
  startLoopingAlertSound(state, sound, alertSoundLocations::current());
}

void startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where) {
  startLoopingAlertSound(state, sound, where, nullptr);
}

bool startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where,
                            const alertSoundWanted& wanted) {
  state.alarmSound.stop();
  std::string path = resolveAlertSoundFile(sound, where);
  StopSignal stop;
  {
    // Checked and registered in one step under `mu`: a disarm clears `armed` under it
    // and stops the alarm after, so it either sees this loop or this start sees it.
    MutexLock lock(state.mu);
    if (wanted && !wanted(state)) return false;
    if (path.empty()) return true;
    state.alarmSound.track(stop);
  }
  state.alarmSound.play(path, stop);
  return true;
}

void stopAlertSound(appState& state) { state.alarmSound.stop(); }

}  // namespace qv
