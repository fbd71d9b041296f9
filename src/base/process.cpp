/*
 * Runs children with posix_spawnp and close-on-exec pipes. runProcess spawns, feeds the input and
 * drains the output in one poll loop, then reaps the child and turns its wait status into an Error
 * through exitError. ChildProcess::start leaves the child running, optionally with a non-blocking
 * output pipe; a mutex ties kill, wait and reaping together so no signal follows the reap.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/process_platform.h"
#include "base/strings.h"

extern char** environ;

namespace qv {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

Error spawnError(const std::string& name, int err) {
  // ENOENT from posix_spawnp means the PATH lookup found nothing, so it gets the "not found in
  // $PATH" text instead of the system's.
  if (err == ENOENT) {
    return Error::New("exec: \"" + name + "\": executable file not found in $PATH");
  }
  return Error::New("fork/exec " + name + ": " + errnoText(err));
}

// Children start with default signal handling even where we ignore SIGPIPE, and with
// no signal blocked even where we block the termination signals for sigwait: a child
// must still end on SIGTERM (systemd-inhibit's parent-death signal, for one).
struct spawnAttr {
  posix_spawnattr_t attr;
  spawnAttr() {
    // The child's SIGPIPE returns to default and its signal mask is emptied; both apply only
    // because the flags set below turn them on.
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~spawnAttr() { posix_spawnattr_destroy(&attr); }
  spawnAttr(const spawnAttr&) = delete;
  spawnAttr& operator=(const spawnAttr&) = delete;
};

// A child that exits before reading all its input must not kill us with SIGPIPE.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    ::sigaction(SIGPIPE, nullptr, &old);
    // A handler already installed is left alone; only the default action, which would end the
    // process, becomes ignore, once per process.
    if (old.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  });
}

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  // Pointers into argv's strings, which must outlive the spawn; the trailing null ends the array
  // for exec.
  for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);
  return ptrs;
}

// Closes a descriptor pair on scope exit unless released.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Close-on-exec keeps these ends out of children other threads spawn, which could otherwise hold
  // a pipe open and delay end of file.
  bool open() { return openCloexecPipe(fd); }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

std::string signalName(int sig) {
  const char* d = signalDescription(sig);
  // Lower-cased for the "signal: killed" form; a signal without a description gives, for example,
  // "signal 64".
  return d ? toLowerASCII(d) : "signal " + std::to_string(sig);
}

}  // namespace

Error exitError(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? Error() : Error::New("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(status)) return Error::New("signal: " + signalName(WTERMSIG(status)));
  return Error::New("unknown wait status " + std::to_string(status));
}

ProcessRun runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  ProcessRun run;
  if (argv.empty()) {
    run.err = Error::New("exec: no command");
    return run;
  }
  Pipe out, in;
  if (!out.open() || !in.open()) {
    run.err = Error::New("pipe: " + errnoText(errno));
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Child stdin reads the input pipe and stdout writes the output pipe; stderr joins it only when
  // combined, else it stays ours.
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  if (options.combineStderr) posix_spawn_file_actions_adddup2(&actions, out.fd[1], 2);

  // Needed only when writing input: a child that exits early would otherwise raise SIGPIPE here.
  if (!options.input.empty()) ignoreSigpipe();
  pid_t pid = 0;
  auto args = argvPointers(argv);
  spawnAttr attr;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    run.err = spawnError(argv[0], rc);
    return run;
  }
  // Our copies of the child's ends must close, or the read side never sees end of file while we
  // hold a writer.
  out.closeEnd(1);
  in.closeEnd(0);

  // Feed the input and read the output together so neither side can block the other.
  size_t written = 0;
  if (options.input.empty()) {
    in.closeEnd(1);
  } else {
    ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  }
  std::string captured;
  char buf[4096];
  // Runs until the output end closes; the input end leaves the poll set once closed, since n then
  // drops to 1.
  while (out.fd[0] >= 0) {
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
    nfds_t n = in.fd[1] >= 0 ? 2 : 1;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in.fd[1], options.input.data() + written, options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      bool retry = w < 0 && (errno == EAGAIN || errno == EINTR);
      // Input closes once fully written or on a write error other than EAGAIN or EINTR, and the
      // child then reads end of file.
      if ((w < 0 && !retry) || written == options.input.size()) in.closeEnd(1);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::read(out.fd[0], buf, sizeof buf);
      if (r > 0) {
        captured.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        out.closeEnd(0);
      }
    }
  }
  in.closeEnd(1);

  int status = 0;
  // Retries on EINTR; the output read so far is kept even if waiting fails.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.err = Error::New("wait: " + errnoText(errno));
      run.output = trimmed(captured);
      return run;
    }
  }
  run.output = trimmed(captured);
  run.err = exitError(status);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

Result<std::shared_ptr<ChildProcess>> ChildProcess::start(const std::vector<std::string>& argv,
                                                          const StartOptions& options) {
  if (argv.empty()) return Error::New("exec: no command");
  Pipe out;
  if (options.captureOutput && !out.open()) return Error::New("pipe: " + errnoText(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin is always /dev/null, so the child never reads ours.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  auto args = argvPointers(argv);
  spawnAttr attr;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return spawnError(argv[0], rc);
  int outputFd = -1;
  if (options.captureOutput) {
    out.closeEnd(1);
    ::fcntl(out.fd[0], F_SETFL, O_NONBLOCK);
    // exchange takes the read end away from Pipe's cleanup; this object now closes it.
    outputFd = std::exchange(out.fd[0], -1);
  }
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid, outputFd));
}

ChildProcess::~ChildProcess() {
  // A child nobody waited for is reaped here so it does not stay a zombie.
  MutexLock lock(mu_);
  // WNOHANG keeps the destructor from blocking: only a child that has already exited is reaped
  // here.
  if (!reaped_) {
    int status = 0;
    ::waitpid(pid_, &status, WNOHANG);
  }
  if (outputFd_ >= 0) ::close(outputFd_);
}

std::string ChildProcess::output() {
  MutexLock lock(mu_);
  char buf[4096];
  while (outputFd_ >= 0) {
    ssize_t r = ::read(outputFd_, buf, sizeof buf);
    if (r > 0) {
      captured_.append(buf, static_cast<size_t>(r));
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      // Closed once every writer is gone; kept open while a writer may still come.
      if (r == 0) {
        ::close(outputFd_);
        outputFd_ = -1;
      }
      break;
    }
  }
  return trimmed(captured_);
}

Error ChildProcess::kill(int sig) const {
  MutexLock lock(mu_);
  if (reaped_) return Error::New("os: process already finished");
  // Signalled under the lock that wait() reaps under, so the pid cannot be reaped and reused
  // between the check and the kill.
  if (::kill(pid_, sig) != 0) return Error::New(errnoText(errno));
  return {};
}

Error ChildProcess::wait() {
  {
    MutexLock lock(mu_);
    if (reaped_) return result_;
  }
  // Wait without reaping, so the process id stays ours until we reap under the lock.
  siginfo_t info{};
  // Blocks without the lock, so kill() can still run meanwhile; retried only on EINTR.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  MutexLock lock(mu_);
  // Another waiter may have reaped while this one blocked; it then gets the stored result.
  if (reaped_) return result_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  // A waitpid failure is stored as the result too, so later calls return it at once.
  result_ = r < 0 ? Error::New("wait: " + errnoText(errno)) : exitError(status);
  return result_;
}

bool ChildProcess::reaped() const {
  MutexLock lock(mu_);
  return reaped_;
}

}  // namespace qv
