// The looping alarm sound: where its files are found and the loop that plays one.
#pragma once

#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/stop_signal.h"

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
// The looping alarm: owns the stop signal of the loop that plays, so a stop ends the
// loop wherever its start has got to. Any thread may call any member. Its lock is never
// held while calling out, so callers may hold their own lock around track and tracked.
class alarmSoundLoop {
 public:
  // Registers `stop` as the playing loop's signal; the next stop() closes it.
  void track(StopSignal stop) EXCLUDES(mu_);
  // Loops `path` on the native player unless `stop` is closed by the time it would start.
  // A stop from track() on closes `stop` before it silences the player, and the player
  // checks it under its own lock: either the loop never starts or the stop ends it.
  void play(const std::string& path, const StopSignal& stop) EXCLUDES(mu_, stateLockHeld);
  // Closes the tracked signal, then silences the player; harmless when nothing plays.
  void stop() EXCLUDES(mu_, stateLockHeld);
  // The tracked loop's signal; none when nothing plays.
  std::optional<StopSignal> tracked() const EXCLUDES(mu_);

 private:
  // Taken after the state's lock (track and tracked run under it), never before it.
  mutable Mutex mu_;
  std::optional<StopSignal> current_ GUARDED_BY(mu_);
};

// Hands a path to the native looping player.
void nssoundPlayLoop(const std::string& path) EXCLUDES(stateLockHeld);
// The same, unless `stop` is closed by the time the player would start it.
void nssoundPlayLoop(const std::string& path, const StopSignal& stop) EXCLUDES(stateLockHeld);

// The executable's absolute path from the one the system reports: a relative one is
// taken from `startDir` (the working directory at process start) after dropping "./".
std::string absoluteExecutablePath(const std::string& reported, const std::string& startDir);

}  // namespace qv

// The native looping player: one sound at a time, process-wide. Play stops the previous
// loop first; stop is harmless when nothing plays. Any thread; calls are serialised.
extern "C" {
void nssound_play_loop(const char* path) EXCLUDES(::qv::stateLockHeld);
void nssound_stop(void) EXCLUDES(::qv::stateLockHeld);
}
