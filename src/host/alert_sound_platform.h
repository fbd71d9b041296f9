// What the alarm-sound search needs from the OS; one implementation per OS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The folder of the system's own sounds.
std::string platformSystemSoundDir();
// Which of a sound's two system names this OS has: the macOS one or the freedesktop one.
std::string_view systemSoundName(std::string_view macos, std::string_view freedesktop);
// The running executable's absolute path; none when it cannot be found.
std::optional<std::string> executablePath();
// The current working directory; none when it cannot be read.
std::optional<std::string> workingDirectory();

}  // namespace qv
