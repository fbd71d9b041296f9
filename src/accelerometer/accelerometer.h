// The accelerometer reader: fills the sample ring from this machine's accelerometer on
// the calling thread, which it keeps. On Linux it reads the IIO accelerometer in sysfs
// (iio_reader.h); on macOS it runs the IOKit reader on the system frameworks
// (iokit_reader.h).
#pragma once

#include "accelerometer/reader_control.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/stop_signal.h"
#include "shm/ring_buffer.h"

namespace qv::sensor {

// Starts this OS's reader. Returns an error when the reader cannot start; otherwise it
// returns only after `stop` closes (never, for a signal nobody closes). A machine without
// an accelerometer is no error: no sample ever arrives. Every wait goes through `clock`.
// `control` pauses the reading and hears of every appended reading.
Error Run(shm::RingBuffer& ring, Clock& clock, const StopSignal& stop, readerControl& control)
    EXCLUDES(stateLockHeld);

}  // namespace qv::sensor
