// The IOKit-like seam served from Linux IIO accelerometers in sysfs.
//
// Every IIO device folder "iio:deviceN" under the root that has in_accel_{x,y,z}_raw is
// an accelerometer; in_anglvel_x_raw marks a gyroscope. Both appear as a motion sensor
// driver ("AppleSPUHIDDriver") and as a HID device ("AppleSPUHIDDevice", usage page
// 0xFF00, usage 3 for the accelerometer and 9 for the gyroscope); other IIO devices
// appear as HID devices without usage properties. An opened accelerometer delivers
// 22-byte input reports (axis values in 1/65536 g from raw, offset and scale) at a
// steady rate while its driver's reporting and power states are 1: once per
// ReportInterval microseconds, but never faster than the device's own
// sampling_frequency (100 Hz when it states none) nor than 100 Hz, since every report
// costs three sysfs reads. Driver properties stay inside this
// process: the kernel's attributes are root's and shared with other readers, so they
// are never written.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "sensor/iokit.h"

namespace qv::sensor {

// The folder to serve from: $QUIVVEL_IIO_ROOT when set and non-empty, else the build's
// setting (normally /sys/bus/iio/devices).
std::string iioSysfsRoot();

// Thread-safe; reports are delivered on the thread that runs the run loop.
class iioIOKit final : public ioKitAPI {
 public:
  iioIOKit(std::string root, Clock& clock);
  ~iioIOKit() override;
  iioIOKit(const iioIOKit&) = delete;
  iioIOKit& operator=(const iioIOKit&) = delete;

  kernReturn getMatchingServices(const char* className, ioObject* iterator) override;
  ioObject iteratorNext(ioObject iterator) override;
  kernReturn objectRelease(ioObject object) override;
  cfTypeRef createCFProperty(ioObject service, cfStringRef key) override;
  kernReturn setCFProperty(ioObject service, cfStringRef key, cfTypeRef value) override;
  ioHIDDeviceRef hidDeviceCreate(ioObject service) override;
  kernReturn hidDeviceOpen(ioHIDDeviceRef device, uint32_t options) override;
  void hidDeviceRegisterInputReportCallback(ioHIDDeviceRef device, uint8_t* report, cfIndex length,
                                            ioHIDReportCallback callback, void* context) override;
  void hidDeviceScheduleWithCurrentRunLoop(ioHIDDeviceRef device) override;
  cfStringRef stringCreateUTF8(const char* text) override;
  cfTypeRef numberCreateSInt32(int32_t value) override;
  bool numberGetSInt64(cfTypeRef number, int64_t* out) override;
  void release(cfTypeRef object) override;
  int32_t runLoopRunInDefaultMode(double seconds, bool returnAfterSourceHandled) override;

  struct sensorState;
  struct hidDevice;

 private:
  struct registryEntry;

  std::shared_ptr<sensorState> stateFor(const std::string& dir);

  const std::string root_;
  Clock& clock_;
  std::mutex mu_;
  ioObject nextHandle_ = 1;
  std::map<ioObject, std::shared_ptr<registryEntry>> objects_;
  std::map<std::string, std::shared_ptr<sensorState>> sensors_;
  std::vector<std::unique_ptr<hidDevice>> devices_;
  std::map<std::thread::id, std::vector<hidDevice*>> runLoops_;
};

}  // namespace qv::sensor
