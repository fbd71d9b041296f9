/*
 * Linux answers for the alarm-sound search: the freedesktop theme folder, each sound's freedesktop
 * name, and the executable path read from /proc/self/exe.
 */
#include <filesystem>
#include <system_error>

#include "host/alert_sound_platform.h"

namespace qv {

std::string platformSystemSoundDir() { return "/usr/share/sounds/freedesktop/stereo"; }

std::string_view systemSoundName(std::string_view, std::string_view freedesktop) { return freedesktop; }

std::optional<std::string> executablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed read or an empty target gives no path.
  if (ec || exe.empty()) return std::nullopt;
  return exe.string();
}

}  // namespace qv
