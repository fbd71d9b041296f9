/*
 * On Linux the platform reader is the logind reader, which receives the caller's notice sink.
 */
#include <utility>

#include "host/logind_screen_lock.h"
#include "host/screen_lock.h"

namespace qv {

std::unique_ptr<screenLockReader> newPlatformScreenLockReader(screenLockNoticeSink notice) {
  return std::make_unique<logindScreenLockReader>(std::move(notice));
}

}  // namespace qv
