/*
 * Routes the Linux reader entry point to the IIO sysfs reader, passing the caller's control.
 */
#include "accelerometer/accelerometer.h"
#include "accelerometer/iio_reader.h"

namespace qv::sensor {

Error Run(shm::RingBuffer& ring, Clock& clock, const StopSignal& stop, readerControl& control) {
  return runIIOReader(ring, iioSysfsRoot(), clock, stop, &control);
}

}  // namespace qv::sensor
