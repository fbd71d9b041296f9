#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "base/process_platform.h"

namespace qv {

// No pipe2 here: the flag is set right after, so a child another thread starts in
// between may inherit the ends.
bool openCloexecPipe(int fd[2]) {
  if (::pipe(fd) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fd[i], F_SETFD, FD_CLOEXEC) != 0) {
      ::close(fd[0]);
      ::close(fd[1]);
      fd[0] = fd[1] = -1;
      return false;
    }
  }
  return true;
}

const char* signalDescription(int sig) { return sig > 0 && sig < NSIG ? sys_siglist[sig] : nullptr; }

}  // namespace qv
