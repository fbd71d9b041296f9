#include "shm/shm_syscall.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv::shm {

namespace {

// The ring's name is predictable: exclusive creation makes sure the object is the one
// we just created, not one planted for us to write into.
int openExclusive(const char* name) { return ::shm_open(name, exclusiveCreateFlags(), 0600); }
void* mapShared(size_t length, int fd) {
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

}  // namespace

const shmSyscalls& systemShmSyscalls() {
  static const shmSyscalls calls{openExclusive, ::shm_unlink, ::ftruncate, mapShared, ::munmap, ::close};
  return calls;
}

}  // namespace qv::shm
