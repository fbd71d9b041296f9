/*
 * Supplies the macOS folder choice, quivvel under an absolute TMPDIR or else /tmp/quivvel-<euid>,
 * and reads a connected peer's uid with getpeereid, which also fills a group id that is not
 * returned.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/single_instance.h"

namespace qv {

std::string preferredInstanceDirectory() {
  // TMPDIR is the user's own folder on macOS.
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/') return std::string(tmp) + "/quivvel";
  return "/tmp/quivvel-" + std::to_string(geteuid());
}

Result<uid_t> peerUserID(int socketFd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (getpeereid(socketFd, &uid, &gid) != 0) {
    return Error::New(std::string("reading the peer's credentials: ") + std::strerror(errno));
  }
  return uid;
}

}  // namespace qv
