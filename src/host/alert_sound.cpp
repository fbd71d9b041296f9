/*
 * Finds the sound file for an alert setting and keeps the stop signal of the looping alarm.
 * resolveAlertSoundFile maps a setting to a row of alertSounds and tries the row's bundled file in
 * folders beside the executable and in the working directory. When none of these is found, it
 * falls back to the system sound that the platform picks from the row. alarmSoundLoop holds the
 * current StopSignal under its mutex. stop takes the signal out before closing it and silencing
 * the native player, so the lock is not held during those calls.
 */
#include "host/alert_sound.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/alert_sound_platform.h"
#include "host/sound_player.h"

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

// Any kind of entry counts.
bool entryExists(const fs::path& p) {
  // The error_code overload of exists returns false on failure, so an entry that cannot be checked
  // counts as absent.
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::optional<std::string> workingDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

std::string absoluteExecutablePath(const std::string& reported, const std::string& startDir) {
  // An absolute path comes back unchanged. For example, "./bin/quivvel" with startDir "/home/u"
  // becomes "/home/u/bin/quivvel".
  if (!reported.empty() && reported.front() == '/') return reported;
  std::string_view rel = reported;
  if (rel.starts_with("./")) rel.remove_prefix(2);
  return (fs::path(startDir) / rel).string();
}

alertSoundLocations alertSoundLocations::current() {
  alertSoundLocations where;
  // When the executable path is unknown, executableDir stays empty and the two candidates built
  // from it are skipped.
  if (auto exe = executablePath()) where.executableDir = fs::path(*exe).parent_path().string();
  where.workingDir = workingDirectory();
  where.systemSoundDir = platformSystemSoundDir();
  return where;
}

std::string resolveAlertSoundFile(const std::string& sound) {
  return resolveAlertSoundFile(sound, alertSoundLocations::current());
}

std::string resolveAlertSoundFile(const std::string& sound, const alertSoundLocations& where) {
  // silent is checked before the table is searched, so it plays nothing, not the first row.
  if (sound == silentSetting) return {};
  // Starts at the first row, so an unknown setting such as "foo" plays criticalAlarm; the table's
  // settings are distinct, so at most one row matches.
  const alertSoundRow* row = &alertSounds[0];
  for (const auto& r : alertSounds) {
    if (r.setting == sound) row = &r;
  }
  // The bell row has an empty file, so it goes straight to the system sound.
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
    // The first existing candidate wins, in the order pushed: beside the executable, the installed
    // share folder, then the working directory's two folders.
    for (const auto& c : candidates) {
      if (entryExists(c)) return c.string();
    }
  }
  // Reached when the row has no file or no candidate exists. If the system sound is missing too,
  // the result is empty, the same as silent.
  fs::path system =
      fs::path(where.systemSoundDir) / systemSoundName(row->macSystemSound, row->freedesktopSound);
  return entryExists(system) ? system.string() : std::string();
}

void alarmSoundLoop::track(StopSignal stop) {
  MutexLock lock(mu_);
  current_ = std::move(stop);
}

void alarmSoundLoop::play(const std::string& path, const StopSignal& stop) { nssoundPlayLoop(path, stop); }

void alarmSoundLoop::stop() {
  std::optional<StopSignal> stop;
  {
    MutexLock lock(mu_);
    // The swap leaves current_ empty, so a second stop has nothing to close.
    stop.swap(current_);
  }
  if (stop) stop->close();
  // Runs even when nothing was tracked.
  nssound_stop();
}

std::optional<StopSignal> alarmSoundLoop::tracked() const {
  MutexLock lock(mu_);
  return current_;
}

void nssoundPlayLoop(const std::string& path) { nssound_play_loop(path.c_str()); }

void nssoundPlayLoop(const std::string& path, const StopSignal& stop) {
  alertSoundPlayer().playLoop(path, &stop);
}

}  // namespace qv
