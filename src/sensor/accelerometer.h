// The accelerometer reader: wakes the motion sensor drivers, opens the accelerometer's
// HID device and appends every eighth input report to the sample ring, from a run loop
// on its own thread for the life of the process.
#pragma once

#include <cstdint>
#include <utility>

#include "base/clock.h"
#include "base/error.h"
#include "base/stop_signal.h"
#include "sensor/iokit.h"
#include "shm/ring_buffer.h"

namespace qv::sensor {

// Starts the reader on the calling thread with this OS's binding. Returns only on
// failure; after a successful start it never returns.
Error Run(shm::RingBuffer& ring);

// Run with its collaborators given: the binding, the clock that paces a run loop with
// nothing scheduled, and a signal that ends the loop after the current slice (tests).
Error runWith(shm::RingBuffer& ring, ioKitAPI& io, Clock& clock, const StopSignal& stop,
              double sliceSeconds = 1.0);

// Sets the reporting, power and report-interval properties on every motion sensor driver.
Error wakeSPUDrivers(ioKitAPI& io);

// Opens the accelerometer's HID device (usage page 0xFF00, usage 3), registers
// accelCallback with a 4096-byte buffer and schedules it on the calling thread's run loop.
Error registerHIDDevices(ioKitAPI& io);

// An integer property of a service, and whether it could be read.
std::pair<int64_t, bool> propInt(ioKitAPI& io, ioObject service, const char* name);

// A new string made from UTF-8 text; the caller releases it.
cfStringRef cfStr(ioKitAPI& io, const char* text);

// The input-report callback: keeps one 22-byte report in eight and appends its X, Y and
// Z (little-endian signed 32-bit at bytes 6, 10 and 14) to the target ring. Runs on the
// sensor thread only.
void accelCallback(void* context, kernReturn result, void* sender, uint32_t type, uint32_t reportID,
                   uint8_t* report, cfIndex reportLength);

// The callback's target: set once before any device is registered (Run does it), read
// by the callback. Only the sensor thread may use these.
void setCallbackTarget(shm::RingBuffer* ring);
int64_t callbackReportCounter();

}  // namespace qv::sensor
