#include <cstdlib>
#include <string>

#include "base/activity_log.h"
#include "base/home_folder.h"

namespace qv {

std::string activityLogDirectory() {
  // The XDG state folder: the user's own, unlike /tmp. A relative value is to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return cleanPath(std::string(state) + "/quivvel");
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return cleanPath(home + "/.local/state/quivvel");
}

}  // namespace qv
