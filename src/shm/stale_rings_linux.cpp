/*
 * Scans the directory for objects named prefix plus a pid, and unlinks each one that is a regular
 * file of the effective user and whose process no longer exists. ringOwnerPid filters the names
 * first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shm/stale_rings.h"

namespace qv::shm {

namespace {

// Signal 0 only probes; EPERM means the process exists under another user, so it counts as alive.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::vector<std::string> RemoveStaleRings(std::string_view prefix, const std::string& dir) {
  std::vector<std::string> removed;
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return removed;
  DIR* entries = ::fdopendir(dirFd);
  if (!entries) {
    ::close(dirFd);
    return removed;
  }
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(entries)) {
    const std::string name = e->d_name;
    const long pid = ringOwnerPid(name, prefix);
    if (pid == 0 || pid == ::getpid()) continue;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is judged as itself, not its target, and then fails the
    // regular-file check.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (!processGone(static_cast<pid_t>(pid))) continue;
    // What shm_unlink does for a name of /dev/shm, without leaving `dir`.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
  }
  ::closedir(entries);
  return removed;
}

}  // namespace qv::shm
