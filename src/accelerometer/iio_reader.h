// The Linux accelerometer reader. The accelerometer is the first IIO device under the
// sysfs folder ("iio:deviceN", lowest N first) that has in_accel_{x,y,z}_raw. Its axis
// files are opened once and read with pread at the device's sampling frequency, at most
// 100 times a second; every reading, converted with the device's scale and offset to
// 1/65536 g, is appended to the ring.
#pragma once

#include <chrono>
#include <string>

#include "accelerometer/reader_control.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/stop_signal.h"
#include "shm/ring_buffer.h"

namespace qv::sensor {

// Every reading is three sysfs reads, each a transaction on the sensor's bus (or a
// request to a sensor hub); reading faster than the monitor's 10 ms poll gains nothing.
inline constexpr std::chrono::milliseconds minReadingInterval{10};

// The folder to read from: $QUIVVEL_IIO_ROOT when set and non-empty, else the build's
// setting (normally /sys/bus/iio/devices).
std::string iioSysfsRoot();

// Reads the accelerometer under `root` into `ring` on the calling thread until `stop`
// closes, pacing the readings with `clock`. A device that states no sampling_frequency
// is read at 100 Hz. A reading that cannot be read or parsed is skipped. With a
// `control`, reading waits while it is paused (the axis files stay open) and appended
// readings wake it as it says.
//
// Without a folder or an accelerometer there is nothing to read and nothing wrong: it
// waits for `stop` and returns no error. Fails when the folder cannot be listed, the
// axis files cannot be opened, or a scale or offset that exists is not a finite number.
Error runIIOReader(shm::RingBuffer& ring, const std::string& root, Clock& clock, const StopSignal& stop,
                   readerControl* control = nullptr) EXCLUDES(stateLockHeld);

}  // namespace qv::sensor
