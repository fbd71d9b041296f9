// Rings left behind: a process that crashes or is killed never unlinks its sample ring,
// and the object stays (96 KB each) until reboot. The next start removes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::shm {

// Removes the shared-memory objects named `prefix` followed by a process id (decimal
// digits only) that are regular objects of this user and whose process no longer
// exists. Never touches our own ring, another user's object, a live process's ring or
// any other name. Returns the names removed. Linux: the objects of `dir` (/dev/shm).
// macOS offers no way to list shared-memory objects: nothing is removed there.
std::vector<std::string> RemoveStaleRings(std::string_view prefix, const std::string& dir = "/dev/shm");

// The process id in `name` when it is `prefix` followed by decimal digits that fit a
// process id greater than 0; otherwise 0.
long ringOwnerPid(std::string_view name, std::string_view prefix);

}  // namespace qv::shm
