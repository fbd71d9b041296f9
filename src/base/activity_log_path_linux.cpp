#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/activity_log.h"

namespace qv {

std::string activityLogDirectory() {
  // The XDG state folder: the user's own, unlike /tmp. A relative value is to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return cleanPath(std::string(state) + "/quivvel");
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
      base = pw->pw_dir;
  }
  if (base.empty()) return {};
  return cleanPath(base + "/.local/state/quivvel");
}

}  // namespace qv
