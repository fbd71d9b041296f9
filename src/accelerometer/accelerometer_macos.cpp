#include "accelerometer/accelerometer.h"
#include "accelerometer/iokit_dlopen.h"
#include "accelerometer/iokit_reader.h"

namespace qv::sensor {

Error Run(shm::RingBuffer& ring, Clock& clock, const StopSignal& stop, readerControl& control) {
  // Loaded on first use and kept for the life of the process.
  static ioKitAPI& io = loadIOKitOrExit(systemIOKitPath, systemCoreFoundationPath);
  return runWith(ring, io, clock, stop, 1.0, &control);
}

}  // namespace qv::sensor
