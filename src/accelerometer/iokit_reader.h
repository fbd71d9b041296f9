// The macOS accelerometer reader: wakes the motion sensor drivers, opens the
// accelerometer's HID device and appends every eighth input report to the sample ring,
// from a run loop on its own thread. The Mac's sensor reports about 800 times a second;
// one report in eight is enough for the motion monitor's 10 ms poll. Written against
// the ioKitAPI seam, so it is built and tested on every OS.
#pragma once

#include <cstdint>
#include <utility>

#include "accelerometer/iokit.h"
#include "accelerometer/reader_control.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/stop_signal.h"
#include "shm/ring_buffer.h"

namespace qv::sensor {

// What accelCallback appends to, handed to IOKit as the callback's context: the ring
// and the number of accepted reports since the last stored one, and the monitor's
// control when there is one (reports that arrive while it is paused are dropped). Only
// the sensor thread uses it, and it must outlive every run-loop slice that can deliver a
// report.
struct reportTarget {
  shm::RingBuffer* ring = nullptr;
  int64_t reportCounter = 0;
  readerControl* control = nullptr;
};

// Runs the reader on the calling thread with the binding given: the clock paces a run
// loop with nothing scheduled, and the loop ends after the slice in which `stop`
// closes. Returns only on failure or after `stop` closed.
Error runWith(shm::RingBuffer& ring, ioKitAPI& io, Clock& clock, const StopSignal& stop,
              double sliceSeconds = 1.0, readerControl* control = nullptr) EXCLUDES(stateLockHeld);

// Sets the reporting, power and report-interval properties on every motion sensor driver.
Error wakeSPUDrivers(ioKitAPI& io);

// Opens the accelerometer's HID device (usage page 0xFF00, usage 3), registers
// accelCallback with a 4096-byte buffer and `target` as its context, and schedules it on
// the calling thread's run loop.
Error registerHIDDevices(ioKitAPI& io, reportTarget& target);

// An integer property of a service, and whether it could be read.
std::pair<int64_t, bool> propInt(ioKitAPI& io, ioObject service, const char* name);

// A new string made from UTF-8 text; the caller releases it.
cfStringRef cfStr(ioKitAPI& io, const char* text);

// The input-report callback; `context` is the reportTarget. Keeps one 22-byte report in
// eight and appends its X, Y and Z (little-endian signed 32-bit at bytes 6, 10 and 14)
// to the target's ring. Runs on the sensor thread only.
void accelCallback(void* context, kernReturn result, void* sender, uint32_t type, uint32_t reportID,
                   uint8_t* report, cfIndex reportLength);

}  // namespace qv::sensor
