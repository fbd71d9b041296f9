/*
 * Linux spellings: pipe2 sets close-on-exec atomically, and sigdescr_np gives the signal
 * description.
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "base/process_platform.h"

namespace qv {

bool openCloexecPipe(int fd[2]) { return ::pipe2(fd, O_CLOEXEC) == 0; }

const char* signalDescription(int sig) { return ::sigdescr_np(sig); }

}  // namespace qv
