/*
 * Supplies the Linux folder choice and peer credentials for the single-instance lock: quivvel
 * under the runtime directory, else a per-euid folder under TMPDIR or /tmp, with the connecting
 * uid taken from SO_PEERCRED.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/single_instance.h"

namespace qv {

std::string preferredInstanceDirectory() {
  // The runtime folder is the user's own (mode 0700) and emptied at log-out.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only absolute values are used. Example: euid 1000 with neither variable set gives
  // /tmp/quivvel-1000.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/quivvel";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/quivvel-" + std::to_string(geteuid());
}

Result<uid_t> peerUserID(int socketFd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return Error::New(std::string("reading the peer's credentials: ") + std::strerror(errno));
  }
  return cred.uid;
}

}  // namespace qv
