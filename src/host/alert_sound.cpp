#include "host/alert_sound.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/sound_player.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstring>
#endif

namespace qv {

namespace {

namespace fs = std::filesystem;

struct alertSoundRow {
  std::string_view setting;
  // Looked for in the `sounds` folders; empty when the setting goes straight to the system.
  std::string_view file;
  // The system's own sound: the macOS one, and its counterpart in the freedesktop theme.
  std::string_view macSystemSound;
  std::string_view freedesktopSound;
};

// "silent" is absent: it plays nothing. A setting not listed plays the first row.
constexpr alertSoundRow alertSounds[] = {
    {"criticalAlarm", "mixkit-critical-alarm-1004.wav", "Sosumi.aiff", "alarm-clock-elapsed.oga"},
    {"digitalBuzzer", "mixkit-digital-clock-digital-alarm-buzzer-992.wav", "Basso.aiff",
     "dialog-warning.oga"},
    {"hallAlert", "mixkit-sound-alert-in-hall-1006.wav", "Hero.aiff", "phone-incoming-call.oga"},
    {"bell", "", "Glass.aiff", "bell.oga"},
};
constexpr std::string_view silentSetting = "silent";

#if defined(__APPLE__)
constexpr const char* platformSystemSoundDir = "/System/Library/Sounds";
constexpr auto systemSoundOf = &alertSoundRow::macSystemSound;
#else
constexpr const char* platformSystemSoundDir = "/usr/share/sounds/freedesktop/stereo";
constexpr auto systemSoundOf = &alertSoundRow::freedesktopSound;
#endif

std::optional<std::string> workingDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

#if defined(__APPLE__)
// The reported path may be relative to where the process started.
const std::optional<std::string> startDirectory = workingDirectory();
#endif

std::optional<std::string> executablePath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  buf.resize(std::strlen(buf.c_str()));
  if (buf.empty() || (buf.front() != '/' && !startDirectory)) return std::nullopt;
  return absoluteExecutablePath(buf, startDirectory.value_or(""));
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.string();
#endif
}

// Any kind of entry counts.
bool entryExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::string absoluteExecutablePath(const std::string& reported, const std::string& startDir) {
  if (!reported.empty() && reported.front() == '/') return reported;
  std::string_view rel = reported;
  if (rel.starts_with("./")) rel.remove_prefix(2);
  return (fs::path(startDir) / rel).string();
}

alertSoundLocations alertSoundLocations::current() {
  alertSoundLocations where;
  if (auto exe = executablePath()) where.executableDir = fs::path(*exe).parent_path().string();
  where.workingDir = workingDirectory();
  where.systemSoundDir = platformSystemSoundDir;
  return where;
}

std::string resolveAlertSoundFile(const std::string& sound) {
  return resolveAlertSoundFile(sound, alertSoundLocations::current());
}

std::string resolveAlertSoundFile(const std::string& sound, const alertSoundLocations& where) {
  if (sound == silentSetting) return {};
  const alertSoundRow* row = &alertSounds[0];
  for (const auto& r : alertSounds) {
    if (r.setting == sound) row = &r;
  }
  if (!row->file.empty()) {
    std::vector<fs::path> candidates;
    if (where.executableDir) {
      candidates.push_back(fs::path(*where.executableDir) / "sounds" / row->file);
      // Installed: PREFIX/bin/quivvel with its sounds in PREFIX/share/quivvel/sounds.
      candidates.push_back(fs::path(*where.executableDir).parent_path() / "share" / "quivvel" / "sounds" /
                           row->file);
    }
    if (where.workingDir) {
      candidates.push_back(fs::path(*where.workingDir) / "sounds" / row->file);
      candidates.push_back(fs::path(*where.workingDir) / "cmd" / "quivvel" / "sounds" / row->file);
    }
    for (const auto& c : candidates) {
      if (entryExists(c)) return c.string();
    }
  }
  fs::path system = fs::path(where.systemSoundDir) / (row->*systemSoundOf);
  return entryExists(system) ? system.string() : std::string();
}

void startLoopingAlertSound(appState& state, const std::string& sound) {
  startLoopingAlertSound(state, sound, alertSoundLocations::current());
}

void startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where) {
  startLoopingAlertSound(state, sound, where, nullptr);
}

bool startLoopingAlertSound(appState& state, const std::string& sound, const alertSoundLocations& where,
                            const alertSoundWanted& wanted) {
  stopAlertSound(state);
  std::string path = resolveAlertSoundFile(sound, where);
  StopSignal stop;
  {
    MutexLock lock(state.mu);
    if (wanted && !wanted(state)) return false;
    if (path.empty()) return true;
    state.soundStopCh = stop;
  }
  // A stop from here on closes `stop` before it silences the player, and the player
  // checks it under its own lock: either the loop never starts or the stop ends it.
  nssoundPlayLoop(path, stop);
  return true;
}

void stopAlertSound(appState& state) {
  std::optional<StopSignal> stop;
  {
    MutexLock lock(state.mu);
    stop.swap(state.soundStopCh);
  }
  if (stop) stop->close();
  nssound_stop();
}

void nssoundPlayLoop(const std::string& path) { nssound_play_loop(path.c_str()); }

void nssoundPlayLoop(const std::string& path, const StopSignal& stop) {
  alertSoundPlayer().playLoop(path, &stop);
}

}  // namespace qv
