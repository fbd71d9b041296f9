// One Quivvel per user. The first start holds an advisory lock on a file in a folder only
// the user can enter and listens on a local socket beside it; a later start finds the
// lock held and asks, through the socket, the running instance to open its panel. The
// kernel drops the lock when its holder dies, so a crash never blocks the next start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// The folder for the lock and the socket: "quivvel" in $XDG_RUNTIME_DIR on Linux (or
// a private "quivvel-UID" folder in the temporary directory when that is not set), the
// per-user temporary directory on macOS. Per OS.
std::string preferredInstanceDirectory();
// The preferred folder, created when missing; when it cannot be used (another user
// planted something under its name in a shared folder) Quivvel's folder under the
// user's home (the activity log's), with the reason in the activity log.
std::string instanceDirectory();

// The held lock and the listening socket of the one running instance. Destroying it
// stops serving and releases the lock (the application never does: it holds them until
// the process ends).
class instanceLock {
 public:
  instanceLock(const instanceLock&) = delete;
  instanceLock& operator=(const instanceLock&) = delete;
  ~instanceLock();

  // Becomes the user's one instance with the lock and socket in `dir`, which is created
  // (mode 0700) when missing. Gives null when another live process holds the lock, and an
  // error when the folder cannot be made private to this user or the lock file opened.
  static Result<std::unique_ptr<instanceLock>> acquire(const std::string& dir);

  // Answers later starts on a worker of its own; `onShowPanel` runs on that worker once
  // per request. Requests from other users are refused. Call at most once.
  void serve(std::function<void()> onShowPanel);

 private:
  instanceLock(int lockFd, int listenFd, int wakeRead, int wakeWrite)
      : lockFd_(lockFd), listenFd_(listenFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}
  void serveLoop(const std::function<void()>& onShowPanel) const;

  int lockFd_;
  int listenFd_;
  int wakeRead_;
  int wakeWrite_;
  std::string socketPath_;
  std::thread server_;
};

// Asks the instance holding the lock in `dir` to open its panel and waits for its
// answer. A holder that has not begun listening yet (it is still starting) is tried again
// until `patience` of `clock` has passed.
Error askRunningInstanceToShowPanel(const std::string& dir, Clock& clock, std::chrono::milliseconds patience)
    EXCLUDES(stateLockHeld);

// One line of the instance socket's talk (the request or its answer) as it arrives, a
// byte at a time: it ends at a line feed or after a few bytes, so a peer that sends
// without end cannot hold memory or the server. Plain value.
class instanceTalkLine {
 public:
  static constexpr size_t maxBytes = 64;
  // Takes one byte; false once the line is complete (the byte ended it, or it is full).
  bool add(char c);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// True when `line` is the request to open the panel.
bool isShowPanelRequest(std::string_view line);

// The user id of the process at the other end of a connected local socket. Per OS.
Result<uid_t> peerUserID(int socketFd);

}  // namespace qv
