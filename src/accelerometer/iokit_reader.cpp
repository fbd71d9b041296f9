#include "accelerometer/iokit_reader.h"

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace qv::sensor {

namespace {

constexpr const char* driverClass = "AppleSPUHIDDriver";
constexpr const char* deviceClass = "AppleSPUHIDDevice";
constexpr int64_t accelUsagePage = 0xFF00;
constexpr int64_t accelUsage = 3;
constexpr cfIndex reportBufferSize = 4096;
constexpr cfIndex accelReportLength = 22;
constexpr int64_t keepEvery = 8;

struct driverProperty {
  const char* name;
  int32_t value;
};
constexpr driverProperty driverProperties[] = {
    {"SensorPropertyReportingState", 1},
    {"SensorPropertyPowerState", 1},
    {"ReportInterval", 1000},
};

// Report buffers are handed to the device and must outlive it: they are kept here for
// the life of the process.
uint8_t* newReportBuffer() {
  static Mutex mu;
  static std::vector<std::unique_ptr<uint8_t[]>> buffers GUARDED_BY(mu);
  MutexLock lock(mu);
  buffers.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(reportBufferSize)));
  return buffers.back().get();
}

// Opened devices live as long as the process; keeping them listed says so (and keeps
// leak checkers from mistaking them for lost memory).
void keepDevice(ioHIDDeviceRef device) {
  static Mutex mu;
  static auto* devices PT_GUARDED_BY(mu) =
      new std::vector<ioHIDDeviceRef>();  // never destroyed, like the devices
  MutexLock lock(mu);
  devices->push_back(device);
}

int32_t int32LE(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

Error matchingFailed(kernReturn kr) {
  return Error::New("IOServiceGetMatchingServices returned " + std::to_string(kr));
}

}  // namespace

void accelCallback(void* context, kernReturn /*result*/, void* /*sender*/, uint32_t /*type*/,
                   uint32_t /*reportID*/, uint8_t* report, cfIndex reportLength) {
  auto* target = static_cast<reportTarget*>(context);
  if (target == nullptr || target->ring == nullptr || reportLength != accelReportLength) return;
  if (++target->reportCounter < keepEvery) return;
  target->reportCounter = 0;
  if (target->control != nullptr && !target->control->tryBeginReading()) return;
  const axisReading r{int32LE(report + 6), int32LE(report + 10), int32LE(report + 14)};
  shm::appendRecord(*target->ring, r[0], r[1], r[2]);
  if (target->control != nullptr) target->control->endReading(r);
}

cfStringRef cfStr(ioKitAPI& io, const char* text) { return io.stringCreateUTF8(text); }

std::pair<int64_t, bool> propInt(ioKitAPI& io, ioObject service, const char* name) {
  cfStringRef key = cfStr(io, name);
  cfTypeRef prop = io.createCFProperty(service, key);
  io.release(key);
  if (prop == nullptr) return {0, false};
  int64_t value = 0;
  bool ok = io.numberGetSInt64(prop, &value);
  io.release(prop);
  return ok ? std::pair<int64_t, bool>{value, true} : std::pair<int64_t, bool>{0, false};
}

Error wakeSPUDrivers(ioKitAPI& io) {
  ioObject iterator = 0;
  if (kernReturn kr = io.getMatchingServices(driverClass, &iterator); kr != 0) return matchingFailed(kr);
  while (ioObject service = io.iteratorNext(iterator)) {
    for (const driverProperty& p : driverProperties) {
      cfStringRef key = cfStr(io, p.name);
      cfTypeRef number = io.numberCreateSInt32(p.value);
      io.setCFProperty(service, key, number);  // a driver that refuses is left as it is
      io.release(number);
      io.release(key);
    }
    io.objectRelease(service);
  }
  io.objectRelease(iterator);
  return {};
}

Error registerHIDDevices(ioKitAPI& io, reportTarget& target) {
  ioObject iterator = 0;
  if (kernReturn kr = io.getMatchingServices(deviceClass, &iterator); kr != 0) return matchingFailed(kr);
  while (ioObject service = io.iteratorNext(iterator)) {
    int64_t page = propInt(io, service, "PrimaryUsagePage").first;
    int64_t usage = propInt(io, service, "PrimaryUsage").first;
    if (page == accelUsagePage && usage == accelUsage) {
      ioHIDDeviceRef device = io.hidDeviceCreate(service);
      // The device is kept for the life of the process once opened.
      if (device != nullptr && io.hidDeviceOpen(device, 0) == 0) {
        keepDevice(device);
        uint8_t* buffer = newReportBuffer();
        io.hidDeviceRegisterInputReportCallback(device, buffer, reportBufferSize, accelCallback, &target);
        io.hidDeviceScheduleWithCurrentRunLoop(device);
      } else if (device != nullptr) {
        io.release(device);
      }
    }
    io.objectRelease(service);
  }
  io.objectRelease(iterator);
  return {};
}

Error runWith(shm::RingBuffer& ring, ioKitAPI& io, Clock& clock, const StopSignal& stop, double sliceSeconds,
              readerControl* control) {
  // The run loop, the device scheduling and the callbacks all belong to this thread,
  // which the caller dedicates to the reader. Reports arrive only inside this thread's
  // run-loop slices below, so the target may live on this frame.
  reportTarget target{.ring = &ring, .control = control};
  shm::writeReserved(ring, 0);
  if (Error err = wakeSPUDrivers(io)) return Error::Wrap("waking SPU drivers", err);
  if (Error err = registerHIDDevices(io, target)) return Error::Wrap("registering HID devices", err);
  auto slice =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sliceSeconds));
  while (!stop.closed()) {
    // A run loop with no device scheduled returns at once; without this wait a machine
    // without an accelerometer would spin a whole core.
    if (io.runLoopRunInDefaultMode(sliceSeconds, false) == cfRunLoopRunFinished) clock.sleepFor(slice);
  }
  return {};
}

}  // namespace qv::sensor
