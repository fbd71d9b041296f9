// The Linux lock state: logind's LockedHint, which the desktop's screen locker keeps for
// its session, read in-process over the system bus. The session is that of our own
// process, else the user's display session (a process started by the user's service
// manager belongs to no session). A session that is not Active (another user's session
// is in front on the seat: fast user switching) counts as locked.
#pragma once

#include <memory>
#include <string>

#include "host/screen_lock.h"

namespace qv {

class logindScreenLockReader final : public screenLockReader {
 public:
  // Talks to the bus named by DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus;
  // connects at the first read and again after the bus has gone away. Notices (a session
  // whose desktop never reports locks) go to `notice`, once per reader.
  explicit logindScreenLockReader(screenLockNoticeSink notice);
  ~logindScreenLockReader() override;
  logindScreenLockReader(const logindScreenLockReader&) = delete;
  logindScreenLockReader& operator=(const logindScreenLockReader&) = delete;

  // Errors: no bus, no logind, no session for this process or user, or the hint
  // unreadable; each names the step that failed.
  Result<bool> isScreenLocked() override EXCLUDES(stateLockHeld);

 private:
  struct bus;
  std::unique_ptr<bus> bus_;
  screenLockNoticeSink notice_;
  std::string typeCheckedFor_;
  bool noticeGiven_ = false;
};

}  // namespace qv
