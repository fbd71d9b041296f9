#include <fcntl.h>

#include "shm/shm_syscall.h"

namespace qv::shm {

// /dev/shm is shared by every user: never follow a link planted there either.
int exclusiveCreateFlags() { return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; }

}  // namespace qv::shm
