/*
 * Parses the process id out of a leftover ring's name, accepting only the prefix followed by
 * decimal digits.
 */
#include "shm/stale_rings.h"

#include <sys/types.h>

#include <limits>

namespace qv::shm {

long ringOwnerPid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 10) return 0;
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  // A name ending in zeros only, such as prefix + "00", parses to 0 and is refused.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return 0;
  return pid;
}

}  // namespace qv::shm
