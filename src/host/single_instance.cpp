/*
 * Keeps one Quivvel per user. acquire makes the folder private, takes a non-blocking exclusive
 * flock on the lock file, then replaces any stale socket, listens on it, and makes a wake pipe.
 * serve starts a worker whose loop polls the socket and the pipe, and answers each same-user
 * connection that sends the show-panel line by running the callback and replying ok. The
 * destructor writes to the pipe to end that loop, joins the worker, and unlinks the socket before
 * it releases the lock. A later start calls askRunningInstanceToShowPanel, which keeps retrying
 * its connect until the deadline while the holder is not yet listening.
 */
#include "host/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/activity_log.h"
#include "base/thread_name.h"

namespace qv {

namespace {

constexpr std::string_view lockFileName = "instance.lock";
constexpr std::string_view socketFileName = "instance.socket";
// Both sides compare whole lines, line feed included, and instanceTalkLine stops reading at that
// byte.
constexpr std::string_view showPanelRequest = "show-panel\n";
constexpr std::string_view acceptedAnswer = "ok\n";
// A start that connects and then says nothing must not hold up the next one for long.
constexpr int requestTimeoutMs = 2000;
// With a patience of 1000 ms this allows about 20 connect attempts.
constexpr auto retryInterval = std::chrono::milliseconds(50);
// A start whose caller went away must not end on SIGPIPE.
#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

// Reads errno when called, so callers that close a descriptor first save errno and restore it
// before calling.
Error systemError(std::string_view what) {
  return Error::New(std::string(what) + ": " + std::strerror(errno));
}

void closeOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

std::string joinPath(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name); }

// Creates the folders above `dir` that are missing (mode 0700).
void makeParents(const std::string& dir) {
  // Recurses upward from the deepest missing ancestor. For /a/b/c with only /a present, it checks
  // /a/b, finds it missing, recurses and finds /a, then creates /a/b; c itself is left to the
  // caller.
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string parent = dir.substr(0, slash);
  struct stat st {};
  if (stat(parent.c_str(), &st) == 0) return;
  makeParents(parent);
  // A failure here is not reported; the caller's own mkdir of dir then fails and reports it.
  mkdir(parent.c_str(), 0700);
}

// Creates `dir` for this user alone, or checks that an existing one is a real folder that
// belongs to this user and that nobody else can enter.
Error makePrivateFolder(const std::string& dir) {
  makeParents(dir);
  // EEXIST falls through to the checks below, which decide whether the existing entry will do.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return systemError("creating " + dir);
  struct stat st {};
  // lstat, not stat, so a symbolic link at dir is seen as a link and fails the folder test.
  if (lstat(dir.c_str(), &st) != 0) return systemError("checking " + dir);
  if (!S_ISDIR(st.st_mode)) return Error::New(dir + " is not a folder");
  if (st.st_uid != geteuid()) return Error::New(dir + " belongs to another user");
  // Group or other bits on our own folder are cleared, not refused. For mode 0755, 0755 & 077 =
  // 055, so chmod to 0700 runs.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return systemError("making " + dir + " private");
  return {};
}

Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path of sizeof(sun_path) bytes or more is
  // refused; the copy takes size()+1 bytes to bring the NUL along.
  if (path.size() >= sizeof(addr.sun_path)) return Error::New("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Waits up to `timeoutMs` for `fd` to become readable; false on time-out or error.
bool waitReadable(int fd, int timeoutMs) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  int n = 0;
  // Only an interrupting signal causes a retry, and each retry waits the full timeout again.
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  // Zero is a time-out and a negative value an error; both give false.
  return n > 0;
}

// Reads one line of at most a few bytes, giving up after `timeoutMs` without data.
std::string readShortLine(int fd, int timeoutMs) {
  instanceTalkLine line;
  char c = 0;
  // Stops at whichever comes first: no byte within timeoutMs, end of stream or a read error, a
  // line feed, or maxBytes bytes. Whatever arrived so far is returned, so a cut-off line never
  // equals a full request.
  while (waitReadable(fd, timeoutMs) && read(fd, &c, 1) == 1 && line.add(c)) {
  }
  return line.text();
}

bool writeAll(int fd, std::string_view bytes) {
  // send may take fewer bytes than offered, so the rest goes out in further rounds. A signal
  // interrupt is retried; zero or an error gives false.
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), sendFlags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A socket listening at `path`, which only this user may connect to.
Result<int> listenOn(const std::string& path, const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return systemError("creating the instance socket");
  closeOnExec(fd);
  Error err;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    err = systemError("binding " + path);
  } else if (chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
    err = systemError("listening on " + path);
  }
  // On failure the descriptor is closed here, so the caller owns it only on success.
  if (err) {
    close(fd);
    return err;
  }
  return fd;
}

}  // namespace

bool instanceTalkLine::add(char c) {
  // The ending byte is kept, so a complete request keeps its line feed. With 64 bytes and no line
  // feed, the 64th byte brings size() to maxBytes and add returns false.
  text_ += c;
  return c != '\n' && text_.size() < maxBytes;
}

// An exact match, line feed included; a line cut off by maxBytes or a time-out is never a request.
bool isShowPanelRequest(std::string_view line) { return line == showPanelRequest; }

std::string instanceDirectory() {
  const std::string preferred = preferredInstanceDirectory();
  const Error err = makePrivateFolder(preferred);
  if (!err) return preferred;
  const std::string fallback = activityLogDirectory();
  // When there is no distinct fallback, the preferred folder is returned anyway, and acquire's own
  // makePrivateFolder reports the failure.
  if (fallback.empty() || fallback == preferred) return preferred;  // acquire reports why
  appendLogLine("instance folder " + preferred + " cannot be used (" + err.text() + "); using " + fallback);
  return fallback;
}

Result<std::unique_ptr<instanceLock>> instanceLock::acquire(const std::string& dir) {
  if (Error err = makePrivateFolder(dir)) return Error::Wrap("instance folder", err);

  const std::string lockPath = joinPath(dir, lockFileName);
  // O_NOFOLLOW refuses a symbolic link planted at the lock file's name; O_CREAT makes the file on
  // the first start.
  const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return systemError("opening " + lockPath);
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for it.
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    const int lockErrno = errno;
    close(lockFd);
    // A held lock is not an error: the null pointer tells the caller that another instance runs.
    if (lockErrno == EWOULDBLOCK) return std::unique_ptr<instanceLock>();
    // errno is restored because close may have changed it and systemError reads it.
    errno = lockErrno;
    return systemError("locking " + lockPath);
  }

  // Holding the lock makes any socket left here by a crashed instance ours to replace.
  const std::string socketPath = joinPath(dir, socketFileName);
  Result<sockaddr_un> addr = socketAddress(socketPath);
  if (!addr.ok()) {
    close(lockFd);
    return addr.err;
  }
  // The result is ignored; on a first start there is no socket file to remove.
  unlink(socketPath.c_str());
  Result<int> listening = listenOn(socketPath, addr.value);
  // The pipe wakes the serving thread out of its poll, which otherwise waits without a time-out.
  int wake[2] = {-1, -1};
  // The pipe is made only after the socket listens; if it fails, the listening socket is closed
  // before the lock.
  if (listening.ok() && pipe(wake) != 0) {
    close(listening.value);
    listening = systemError("creating a pipe");
  }
  if (!listening.ok()) {
    close(lockFd);
    return listening.err;
  }
  const int listenFd = listening.value;
  closeOnExec(wake[0]);
  closeOnExec(wake[1]);
  // new reaches the private constructor; make_unique cannot call it.
  auto lock = std::unique_ptr<instanceLock>(new instanceLock(lockFd, listenFd, wake[0], wake[1]));
  lock->socketPath_ = socketPath;
  return lock;
}

instanceLock::~instanceLock() {
  // Any byte on the pipe ends serveLoop; if serve never ran, nothing reads the byte and it stays
  // in the pipe.
  const char stop = 's';
  (void)!write(wakeWrite_, &stop, 1);
  // Not joinable when serve was never called.
  if (server_.joinable()) server_.join();
  // Remove the socket while the lock still keeps another instance from binding it.
  unlink(socketPath_.c_str());
  // The descriptors close only after the join, so the worker never polls a closed one; the lock
  // goes last.
  close(listenFd_);
  close(wakeRead_);
  close(wakeWrite_);
  close(lockFd_);
}

void instanceLock::serve(std::function<void()> onShowPanel) {
  // The lambda captures this, so the instanceLock must outlive the thread; the destructor's join
  // ensures that.
  server_ = std::thread([this, onShowPanel = std::move(onShowPanel)] {
    nameThisThread("qv-instance");
    serveLoop(onShowPanel);
  });
}

void instanceLock::serveLoop(const std::function<void()>& onShowPanel) const {
  for (;;) {
    pollfd fds[2] = {{.fd = listenFd_, .events = POLLIN, .revents = 0},
                     {.fd = wakeRead_, .events = POLLIN, .revents = 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the pipe, hang-up included, ends the loop before further connects are taken.
    if (fds[1].revents != 0) return;
    // Only POLLIN on the listener leads to accept; other events just go round again, as does a
    // failed accept.
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    closeOnExec(client);
    Result<uid_t> peer = peerUserID(client);
    // The peer's uid is checked before anything is read, and a connection from another user, or
    // one whose uid cannot be read, is closed unanswered. Each byte may wait up to
    // requestTimeoutMs, and other connects wait meanwhile.
    if (peer.ok() && peer.value == geteuid() && isShowPanelRequest(readShortLine(client, requestTimeoutMs))) {
      // The callback runs before the answer is sent, so the asking start sees ok only after it has
      // returned.
      onShowPanel();
      writeAll(client, acceptedAnswer);
    }
    close(client);
  }
}

Error askRunningInstanceToShowPanel(const std::string& dir, Clock& clock,
                                    std::chrono::milliseconds patience) {
  const std::string socketPath = joinPath(dir, socketFileName);
  Result<sockaddr_un> addr = socketAddress(socketPath);
  if (!addr.ok()) return addr.err;
  // The deadline bounds only the connect retries; after a connect, sending and reading the answer
  // may still take up to requestTimeoutMs per byte.
  const MonoTime deadline = clock.monotonic() + patience;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return systemError("creating a socket");
    closeOnExec(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr.value), sizeof(addr.value)) != 0) {
      const int connectErrno = errno;
      close(fd);
      // ENOENT (no socket file yet) and ECONNREFUSED (file present, nobody listening) mean the
      // holder is still starting; any other error ends at once. Example: with 1000 ms of patience
      // and a holder that listens after 120 ms, the tries at about 0, 50 and 100 ms fail and the
      // one at about 150 ms connects.
      const bool notListeningYet = connectErrno == ENOENT || connectErrno == ECONNREFUSED;
      if (notListeningYet && clock.monotonic() < deadline) {
        clock.sleepFor(retryInterval);
        continue;
      }
      errno = connectErrno;
      return systemError("reaching the running Quivvel at " + socketPath);
    }
    // The listener's uid is checked too, so the request never goes to a socket that another user
    // bound.
    Result<uid_t> peer = peerUserID(fd);
    std::string answer;
    if (peer.ok() && peer.value == geteuid() && writeAll(fd, showPanelRequest)) {
      answer = readShortLine(fd, requestTimeoutMs);
    }
    close(fd);
    // Anything other than exactly "ok\n" is an error, whether it is a refused peer or silence
    // until the time-out. There is no retry once a connect has succeeded.
    if (answer != acceptedAnswer) return Error::New("the running Quivvel did not answer");
    return {};
  }
}

}  // namespace qv
