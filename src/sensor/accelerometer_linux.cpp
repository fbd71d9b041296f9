/*
 * On Linux, the accelerometer reader runs the IIO reader over the sysfs root.
 */
#include "sensor/accelerometer.h"
#include "sensor/iio_reader.h"

namespace qv::sensor {

Error Run(shm::RingBuffer& ring, Clock& clock, const StopSignal& stop) {
  return runIIOReader(ring, iioSysfsRoot(), clock, stop);
}

}  // namespace qv::sensor
