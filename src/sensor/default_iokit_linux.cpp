/*
 * Serves the IOKit-like interface from one process-wide IIO binding, built on first use.
 */
#include "sensor/iokit.h"
#include "sensor/iokit_iio.h"

namespace qv::sensor {

ioKitAPI& defaultIOKit() {
  static iioIOKit io(iioSysfsRoot(), systemClock());
  return io;
}

}  // namespace qv::sensor
