/*
 * Returns one process-wide binding, loaded on first call from the system IOKit and CoreFoundation
 * paths.
 */
#include "sensor/iokit.h"
#include "sensor/iokit_dlopen.h"

namespace qv::sensor {

ioKitAPI& defaultIOKit() {
  static ioKitAPI& io = loadIOKitOrExit(systemIOKitPath, systemCoreFoundationPath);
  return io;
}

}  // namespace qv::sensor
