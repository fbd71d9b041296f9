#include <fcntl.h>

#include "shm/shm_syscall.h"

namespace qv::shm {

// macOS's shm_open takes no O_NOFOLLOW: its names are not file-system paths.
int exclusiveCreateFlags() { return O_RDWR | O_CREAT | O_EXCL; }

}  // namespace qv::shm
