// A fake machine for the alarm-sound search: a folder for the executable, a working
// directory and the system sounds, each in a temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "host/alert_sound.h"
#include "host/host_fixtures.h"
#include "host/sound_player.h"
#include "support/standins.h"

namespace qv::testing {

struct soundTree {
  tempDir root;
  std::string exe = root.file("bin");
  std::string cwd = root.file("work");
  std::string system = root.file("system");

  soundTree() {
    for (const auto& d : {exe, cwd, system}) std::filesystem::create_directories(d);
  }
  alertSoundLocations where() const { return {exe, cwd, system}; }
  // Places a file (a playable one) and returns its path.
  std::string put(const std::string& dir, const std::string& name) const {
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name;
    writeTestWav(path, 800);
    return path;
  }
};

// For its lifetime the alarm plays into a fake sink in real time, so nothing is heard;
// at its end the sound stops and the real output is back.
struct fakeAlertSink {
  fakeAlertSink() { alertSoundPlayer().setAudioSink("fakesink sync=true"); }
  ~fakeAlertSink() {
    nssound_stop();
    alertSoundPlayer().setAudioSink("");
  }
  fakeAlertSink(const fakeAlertSink&) = delete;
  fakeAlertSink& operator=(const fakeAlertSink&) = delete;
};

}  // namespace qv::testing
