#include "shm/stale_rings.h"

namespace qv::shm {

// POSIX shared memory on macOS has no directory to list and no call that enumerates
// names, so a ring left by a crash cannot be found; creating our own ring still removes
// one of the same name first.
std::vector<std::string> RemoveStaleRings(std::string_view /*prefix*/, const std::string& /*dir*/) {
  return {};
}

}  // namespace qv::shm
