#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shm/shm_syscall.h"

namespace qv::shm {

namespace {

// O_EXCL so that an object planted under our predictable name is refused, not used.
// macOS's shm_open takes no O_NOFOLLOW: its names are not file-system paths.
int openExclusive(const char* name) { return ::shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600); }
void* mapShared(size_t length, int fd) {
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

}  // namespace

const shmSyscalls& systemShmSyscalls() {
  static const shmSyscalls calls{openExclusive, ::shm_unlink, ::ftruncate, mapShared, ::munmap, ::close};
  return calls;
}

}  // namespace qv::shm
