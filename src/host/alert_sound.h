// The looping alarm sound. Any worker may call these; never with `mu` held.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/state.h"

namespace qv {

// Where sound files are looked for: `sounds` beside the executable, the installed data
// folder (`share/quivvel/sounds` beside the executable's `bin`), `sounds` and
// `cmd/quivvel/sounds` in the working directory, then the system's own sounds.
struct alertSoundLocations {
  // The folder holding the running executable; none when its path is unknown.
  std::optional<std::string> executableDir;
  // The current working directory; none when it cannot be read.
  std::optional<std::string> workingDir;
  // The folder of the system sounds (the freedesktop theme on Linux).
  std::string systemSoundDir;

  // The locations of this process now.
  static alertSoundLocations current();
};

// The file to play for a sound setting, or "" for no sound.
std::string resolveAlertSoundFile(const std::string& sound);
std::string resolveAlertSoundFile(const std::string& sound, const alertSoundLocations& where);
// Whether a loop about to start is still wanted; called with `mu` held.
using alertSoundWanted = std::function<bool(const appState&)>;

// Stops whatever plays, then loops the setting's file until stopped. With `wanted`, the
// loop starts only if it holds at the moment the loop is registered in the state; it
// returns false then, with nothing playing. A stop that runs at any point during the
// start always wins: the loop never begins after it.
void startLoopingAlertSound(appState& state, const std::string& sound);
void startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where);
bool startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where,
                            const alertSoundWanted& wanted);
// Stops the loop; harmless when nothing plays.
void stopAlertSound(appState& state);

// Hands a path to the native looping player.
void nssoundPlayLoop(const std::string& path);
// The same, unless `stop` is closed by the time the player would start it.
void nssoundPlayLoop(const std::string& path, const StopSignal& stop);

// The executable's absolute path from the one the system reports: a relative one is
// taken from `startDir` (the working directory at process start) after dropping "./".
std::string absoluteExecutablePath(const std::string& reported, const std::string& startDir);

}  // namespace qv

// The native looping player: one sound at a time, process-wide. Play stops the previous
// loop first; stop is harmless when nothing plays. Any thread; calls are serialised.
extern "C" {
void nssound_play_loop(const char* path);
void nssound_stop(void);
}
