#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shm/shm_syscall.h"

namespace qv::shm {

namespace {

// /dev/shm is shared by every user and the ring's name is predictable: O_EXCL makes
// sure the object is the one we just created, not one planted for us to write into.
int openExclusive(const char* name) { return ::shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); }
void* mapShared(size_t length, int fd) {
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

}  // namespace

const shmSyscalls& systemShmSyscalls() {
  static const shmSyscalls calls{openExclusive, ::shm_unlink, ::ftruncate, mapShared, ::munmap, ::close};
  return calls;
}

}  // namespace qv::shm
