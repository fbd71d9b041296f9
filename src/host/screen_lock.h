// Whether the screen is locked, asked of the system. macOS: the console lock keys of
// `ioreg -n Root -d1`. Linux: logind's LockedHint of the user's graphical session, read
// over the system bus.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// Receives remarks worth one log line that are not failures of a read (such as a
// session whose desktop never reports its lock state). Called on the reading thread.
using screenLockNoticeSink = std::function<void(std::string_view)>;

// One way of reading the lock state. A reader may be used from one thread at a time.
class screenLockReader {
 public:
  virtual ~screenLockReader() = default;
  // True when the screen is locked. An error when the state cannot be told; a failed
  // read never passes for "unlocked".
  virtual Result<bool> isScreenLocked() EXCLUDES(stateLockHeld) = 0;
};

// The reader of the OS we were built for; notices go to `notice`.
std::unique_ptr<screenLockReader> newPlatformScreenLockReader(screenLockNoticeSink notice);

// Reads `ioreg -n Root -d1`. The error is that of running it (not found, or a failed
// exit); its output is then not examined.
class ioregScreenLockReader final : public screenLockReader {
 public:
  Result<bool> isScreenLocked() override EXCLUDES(stateLockHeld);
};

// True when ioreg's registry-root output shows a locked screen: "ioconsolelocked" set to
// yes in any mix of case, "CGSSessionScreenIsLocked" set to exactly Yes, or
// "kCGSSessionOnConsoleKey" set to exactly No (another login is switched in). Each key is
// written in double quotes and followed by "=" or " = ".
bool ioregOutputShowsLocked(std::string_view output);

}  // namespace qv
