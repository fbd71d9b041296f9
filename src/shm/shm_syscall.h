// The operating-system calls behind the sample ring, gathered in one table so the
// ring's own code reads the same on every OS and tests can make one call fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace qv::shm {

// Each member behaves like the system call of the same name (-1 and errno on failure).
// The table is immutable and may be used from any thread.
struct shmSyscalls {
  // Creates the object `name` exclusively (it must not exist yet), read-write, mode
  // 0600, never following a symbolic link.
  int (*shmOpenExclusive)(const char* name);
  int (*shmUnlink)(const char* name);
  int (*ftruncate)(int fd, off_t length);
  void* (*mmap)(size_t length, int fd);  // read-write, shared, offset 0
  int (*munmap)(void* addr, size_t length);
  int (*close)(int fd);
};

// The real calls of this OS.
const shmSyscalls& systemShmSyscalls();

// The open flags that make creation exclusive on this OS (per-OS file).
int exclusiveCreateFlags();

}  // namespace qv::shm
