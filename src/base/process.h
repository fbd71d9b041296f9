// Child processes: found through PATH, started with posix_spawnp and a fixed argument
// list, never through a shell. Error texts follow one convention so callers can log them:
//   exec: "NAME": executable file not found in $PATH
//   exit status N
//   signal: killed
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"

namespace qv {

struct RunOptions {
  // Capture standard error into the same output as standard output.
  bool combineStderr = false;
  // Written to the child's standard input, which is then closed. Keeps secrets out of
  // the argument list.
  std::string input;
};

struct ProcessRun {
  // Captured output with surrounding white space removed; kept on failure too.
  std::string output;
  // Empty when the child ran and exited with status 0.
  Error err;
  // The exit status when the child exited normally, else -1.
  int exitStatus = -1;
};

// Runs argv (argv[0] looked up on PATH), waits for it and captures its output.
// Standard error goes to ours unless combined. Safe to call from any thread, never under
// the state's lock.
ProcessRun runProcess(const std::vector<std::string>& argv, const RunOptions& options = {})
    EXCLUDES(stateLockHeld);

struct StartOptions {
  // Keep the child's standard output and error (together) in a pipe, for output() once it
  // has exited. Meant for quiet children: one that writes more than a pipe holds (64 KiB
  // on Linux) blocks until it is killed.
  bool captureOutput = false;
};

// A started child that runs on its own. Standard input is /dev/null, and so is standard
// output unless captured. Thread-safe: one worker may wait() while another kill()s; a
// signal is never sent after the child has been reaped, so a reused process id is never
// hit. Starting one and waiting for it are refused under the state's lock.
class ChildProcess {
 public:
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  static Result<std::shared_ptr<ChildProcess>> start(const std::vector<std::string>& argv,
                                                     const StartOptions& options = {})
      EXCLUDES(stateLockHeld);

  pid_t pid() const { return pid_; }
  // Sends `sig` unless the child has already been reaped. Returns the error of kill(2).
  Error kill(int sig) const EXCLUDES(mu_);
  // Blocks until the child exits and reaps it. Returns its exit error (empty for
  // status 0). Later calls return the same result at once.
  Error wait() EXCLUDES(mu_, stateLockHeld);
  bool reaped() const EXCLUDES(mu_);
  // What a captured child has written so far, with surrounding white space removed; read
  // without waiting, so call it after wait(). Empty when nothing was captured.
  std::string output() EXCLUDES(mu_);

 private:
  ChildProcess(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd) {}
  pid_t pid_;
  mutable Mutex mu_;
  bool reaped_ GUARDED_BY(mu_) = false;
  Error result_ GUARDED_BY(mu_);
  int outputFd_ GUARDED_BY(mu_) = -1;  // read end of the captured output, non-blocking
  std::string captured_ GUARDED_BY(mu_);
};

// The error text for a wait status as returned by waitpid (empty on exit status 0).
Error exitError(int waitStatus);

}  // namespace qv
