/*
 * Puts the log under the home folder's Library/Logs, or returns empty when there is no home
 * folder.
 */
#include <string>

#include "base/activity_log.h"
#include "base/home_folder.h"

namespace qv {

std::string activityLogDirectory() {
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return cleanPath(home + "/Library/Logs/Quivvel");
}

}  // namespace qv
