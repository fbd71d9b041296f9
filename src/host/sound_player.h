// loopingSoundPlayer: plays one audio file over and over, from its start again at every
// end, until stopped; GStreamer does the decoding and output. Thread-safe: play and stop
// are serialised by one lock, so any thread may call any member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "base/stop_signal.h"

namespace qv {

class loopingSoundPlayer {
 public:
  // `audioSink` is a GStreamer element description for the output, such as
  // "fakesink sync=true"; empty for the system's default output at its own volume.
  explicit loopingSoundPlayer(std::string audioSink = {});
  ~loopingSoundPlayer();
  loopingSoundPlayer(const loopingSoundPlayer&) = delete;
  loopingSoundPlayer& operator=(const loopingSoundPlayer&) = delete;

  // Stops the current loop, then loops `path` from its start, unless `unlessClosed` is
  // closed by then (checked under the player's lock, so a stop that closes it first and
  // then calls stop() always ends up with silence). A file that cannot be played gives
  // silence; nothing is reported.
  void playLoop(const std::string& path, const StopSignal* unlessClosed = nullptr)
      EXCLUDES(mu_, stateLockHeld);
  void stop() EXCLUDES(mu_, stateLockHeld);
  // Used from the next playLoop on.
  void setAudioSink(std::string audioSink) EXCLUDES(mu_);

  // The file being looped; empty when nothing plays or the file could not be played.
  std::string playing() const EXCLUDES(mu_);
  // How often the current loop has gone back to its start.
  uint64_t restarts() const EXCLUDES(mu_);

 private:
  struct loop;
  void stopLocked() REQUIRES(mu_);

  mutable Mutex mu_;
  std::string sink_ GUARDED_BY(mu_);
  std::unique_ptr<loop> current_ GUARDED_BY(mu_);
};

// The process-wide player behind the native sound functions.
loopingSoundPlayer& alertSoundPlayer();

}  // namespace qv
