/*
 * macOS answers for the alarm-sound search: the system Sounds folder, each sound's macOS name, and
 * the executable path from _NSGetExecutablePath. A relative executable path is made absolute
 * against the working directory captured at static initialisation.
 */
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstring>

#include "host/alert_sound.h"
#include "host/alert_sound_platform.h"

namespace qv {

namespace {

// The reported path may be relative to where the process started.
const std::optional<std::string> startDirectory = workingDirectory();

}  // namespace

std::string platformSystemSoundDir() { return "/System/Library/Sounds"; }

std::string_view systemSoundName(std::string_view macos, std::string_view) { return macos; }

std::optional<std::string> executablePath() {
  uint32_t size = 0;
  // The first call passes no buffer and only stores the needed size in size.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  // Cut at the first NUL, since the buffer may be longer than the path.
  buf.resize(std::strlen(buf.c_str()));
  // A relative path can be made absolute only when the start directory was read.
  if (buf.empty() || (buf.front() != '/' && !startDirectory)) return std::nullopt;
  return absoluteExecutablePath(buf, startDirectory.value_or(""));
}

}  // namespace qv
