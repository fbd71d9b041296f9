// Names the calling thread, so a profile, a debugger or the battery benchmark's list of
// threads says which worker woke. At most 15 characters are kept.
#pragma once

namespace qv {

void nameThisThread(const char* name);

}  // namespace qv
