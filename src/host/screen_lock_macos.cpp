/*
 * On macOS the platform reader is the ioreg one, which takes no notice sink.
 */
#include "host/screen_lock.h"

namespace qv {

std::unique_ptr<screenLockReader> newPlatformScreenLockReader(screenLockNoticeSink) {
  return std::make_unique<ioregScreenLockReader>();
}

}  // namespace qv
