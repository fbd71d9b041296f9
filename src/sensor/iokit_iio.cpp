/*
 * Imitates the IOKit registry, CF objects, HID devices and run loop over Linux IIO sysfs folders.
 * getMatchingServices scans the root for iio:deviceN folders, classifies each one and returns an
 * iterator handle. iteratorNext turns the iterator's entries into driver or device handles that
 * share one sensorState per folder, so properties set through a driver handle reach the run loop
 * serving that folder's device. A device is created, opened, given a callback and scheduled on a
 * thread; runLoopRunInDefaultMode on that thread then reads each ready accelerometer's three raw
 * axes at a paced rate and hands a 22-byte report to its callback. Handles and sensor state live
 * in maps guarded by mu_, and devices stay alive until the binding is destroyed.
 */
#include "sensor/iokit_iio.h"

#include <dirent.h>
#include <fcntl.h>
#include <quivvel/build_settings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace qv::sensor {

namespace {

using std::chrono::nanoseconds;

constexpr double standardGravity = 9.80665;  // m/s² per g; IIO gives m/s²
// Fixed-point scale of the reports: one g is 65536 units, so 1 m/s² rounds to 6683.
constexpr double unitsPerG = 65536.0;
// Assumed device rate when no sampling-frequency attribute reads as a positive number.
constexpr double defaultRateHz = 100.0;
// Each sysfs read of an axis is a transaction on the sensor's bus (or a request to the
// sensor hub): 100 reports a second is as often as the reader asks, whatever the device
// could do.
constexpr nanoseconds minReportPeriod = std::chrono::milliseconds(10);
// Report size written by deliver: x, y and z as little-endian int32 at bytes 6, 10 and 14, every
// other byte zero.
constexpr size_t reportLength = 22;
constexpr uint32_t reportTypeInput = 0;
// Axis suffixes of the in_accel_<axis>_raw, _scale and _offset attributes, in report order.
constexpr const char* axes[3] = {"x", "y", "z"};

// Class names and property keys the seam answers to; callers look services up and set driver state
// by these strings.
constexpr const char* driverClass = "AppleSPUHIDDriver";
constexpr const char* deviceClass = "AppleSPUHIDDevice";
constexpr const char* reportingStateKey = "SensorPropertyReportingState";
constexpr const char* powerStateKey = "SensorPropertyPowerState";
constexpr const char* reportIntervalKey = "ReportInterval";
// Usage values reported only by device entries of accelerometers and gyroscopes.
constexpr int64_t vendorUsagePage = 0xFF00;
constexpr int64_t accelerometerUsage = 3;
constexpr int64_t gyroscopeUsage = 9;

// CF-style objects handed out through the seam, reference counted like CFTypeRef.
struct cfObject {
  virtual ~cfObject() = default;
  // Starts at 1 for the creator; release deletes the object when the count falls from 1 to 0.
  mutable std::atomic<int> refs{1};
};
struct cfString final : cfObject {
  explicit cfString(std::string t) : text(std::move(t)) {}
  std::string text;
};
struct cfNumber final : cfObject {
  explicit cfNumber(int64_t v) : value(v) {}
  int64_t value;
};

// Assumes the ref came from this binding, where every CF ref handed out is a cfObject.
const cfObject* asObject(cfTypeRef ref) { return static_cast<const cfObject*>(ref); }
// Null for any ref that is not a cfString, including a null ref; callers treat that as an unknown
// key.
const std::string* stringOf(cfTypeRef ref) {
  auto* s = dynamic_cast<const cfString*>(asObject(ref));
  return s ? &s->text : nullptr;
}

// True whenever stat succeeds, for a file and a folder alike.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Reads a small sysfs attribute from offset 0 without allocating.
std::optional<std::string_view> preadSmall(int fd, char* buf, size_t size) {
  // Reading at offset 0 lets the same descriptor be reread for every report without seeking.
  ssize_t n = ::pread(fd, buf, size, 0);
  // End of file and read errors alike give no value.
  if (n <= 0) return std::nullopt;
  return std::string_view(buf, static_cast<size_t>(n));
}

// from_chars accepts no leading whitespace, so both ends are trimmed before parsing.
std::string_view trimmedView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// from_chars, unlike strtod, ignores the locale (a GUI toolkit may set one with a
// decimal comma).
template <typename T>
std::optional<T> parseNumber(std::string_view s) {
  s = trimmedView(s);
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty, non-numeric or out-of-range text gives no value; text after a leading number is
  // ignored, so "12abc" parses as 12.
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

std::optional<double> readDouble(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // 64 bytes hold the attributes read here; longer text is cut and parsed from its start.
  char buf[64];
  auto text = preadSmall(fd, buf, sizeof buf);
  ::close(fd);
  if (!text) return std::nullopt;
  return parseNumber<double>(*text);
}

// The first attribute of the list that reads as a number.
double firstNumber(const std::string& dir, std::initializer_list<std::string> names, double fallback) {
  for (const std::string& name : names) {
    // Names are tried in order, so an earlier one wins even when a later one also exists.
    if (auto v = readDouble(dir + "/" + name)) return *v;
  }
  return fallback;
}

int32_t toFixedG(double metresPerSecond2) {
  // One g (9.80665 m/s²) gives 65536; -4.9 m/s² gives round(-32745.78) = -32746.
  double units = std::round(metresPerSecond2 / standardGravity * unitsPerG);
  // Clamped before the cast, since converting an out-of-range double to int32 is undefined; the
  // limit is about ±32768 g.
  units = std::clamp(units, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(units);
}

void putInt32LE(uint8_t* p, int32_t v) {
  // Going through uint32 keeps a negative value's two's-complement bytes; lowest byte first, so
  // 65536 is written as 00 00 01 00.
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// "iio:device12" -> 12.
std::optional<int> deviceNumber(const char* name) {
  // Entries such as "." and ".." lack the prefix and give no value.
  constexpr std::string_view prefix = "iio:device";
  std::string_view s(name);
  if (s.substr(0, prefix.size()) != prefix) return std::nullopt;
  return parseNumber<int>(s.substr(prefix.size()));
}

}  // namespace

// accelerometer needs all three raw acceleration axes, gyroscope only the x angular-velocity one.
enum class sensorKind { accelerometer, gyroscope, other };

// What the driver of one IIO device has been told; lives as long as the binding.
struct iioIOKit::sensorState {
  // The device folder, also this state's key in sensors_.
  std::string dir;
  sensorKind kind = sensorKind::other;
  // Values last set through a driver handle, all starting at 0; the run loop reads only when both
  // states are 1, and paces reports by the interval.
  int64_t reportingState = 0;
  int64_t powerState = 0;
  int64_t reportIntervalMicros = 0;
};

struct iioIOKit::registryEntry {
  // An iterator holds the services list and its cursor; driver and device entries hold only the
  // shared sensor.
  enum class type { iterator, driver, device } kind = type::iterator;
  std::shared_ptr<sensorState> sensor;
  std::vector<std::shared_ptr<sensorState>> services;  // iterator only
  size_t next = 0;
  // Set on iterators only: whether iteratorNext makes driver entries or device entries.
  bool driverServices = false;
};

struct iioIOKit::hidDevice final : cfObject {
  std::shared_ptr<sensorState> sensor;
  bool open = false;
  // Raw-attribute descriptors for x, y and z; -1 until hidDeviceOpen succeeds.
  int fds[3] = {-1, -1, -1};
  // Per-axis conversion read at open: m/s² = (raw + offset) × scale.
  double scale[3] = {1, 1, 1};
  double offset[3] = {0, 0, 0};
  // Caller-owned report buffer and its size from callback registration; deliver writes only when
  // length is at least 22.
  uint8_t* buffer = nullptr;
  cfIndex length = 0;
  ioHIDReportCallback callback = nullptr;
  void* context = nullptr;
  // Time the next report is due, kept across run-loop calls so pacing carries on from one call to
  // the next.
  std::optional<MonoTime> nextReport;  // run-loop thread only

  // Closes only the descriptors that were opened.
  ~hidDevice() override {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Reads the three axes and hands one report to the callback; a failed or garbled read
  // delivers nothing.
  void deliver() {
    // All three axes are read before anything is written, so a failed read leaves the buffer
    // untouched.
    int32_t values[3];
    for (int i = 0; i < 3; ++i) {
      char buf[32];
      auto text = preadSmall(fds[i], buf, sizeof buf);
      if (!text) return;
      auto raw = parseNumber<long long>(*text);  // NOLINT(google-runtime-int)
      if (!raw) return;
      // Raw 1000 with offset 0 and scale 0.0098 gives 9.8 m/s², stored as 65492.
      values[i] = toFixedG((static_cast<double>(*raw) + offset[i]) * scale[i]);
    }
    // Checked after the reads, so the attributes are read even when no report can be delivered.
    if (callback == nullptr || buffer == nullptr || length < static_cast<cfIndex>(reportLength)) return;
    // Bytes 0 to 5 and 18 to 21 stay zero.
    std::memset(buffer, 0, reportLength);
    putInt32LE(buffer + 6, values[0]);
    putInt32LE(buffer + 10, values[1]);
    putInt32LE(buffer + 14, values[2]);
    // Passes the device itself as sender, with result 0, the input report type and report ID 0.
    callback(context, 0, static_cast<cfObject*>(this), reportTypeInput, 0, buffer,
             static_cast<cfIndex>(reportLength));
  }
};

namespace {

// Null for any ref that is not a hidDevice, so a string or number passed as a device is refused.
iioIOKit::hidDevice* asDevice(ioHIDDeviceRef ref) {
  return dynamic_cast<iioIOKit::hidDevice*>(static_cast<cfObject*>(ref));
}

// Decided by file existence alone; the accelerometer test comes first, so a folder with both kinds
// counts as an accelerometer.
sensorKind kindOf(const std::string& dir) {
  if (exists(dir + "/in_accel_x_raw") && exists(dir + "/in_accel_y_raw") && exists(dir + "/in_accel_z_raw")) {
    return sensorKind::accelerometer;
  }
  if (exists(dir + "/in_anglvel_x_raw")) return sensorKind::gyroscope;
  return sensorKind::other;
}

}  // namespace

std::string iioSysfsRoot() {
  const char* env = std::getenv("QUIVVEL_IIO_ROOT");
  if (env != nullptr && *env != '\0') return env;
  return settings::iioSysfsRoot;
}

iioIOKit::iioIOKit(std::string root, Clock& clock) : root_(std::move(root)), clock_(clock) {}

iioIOKit::~iioIOKit() = default;

// One state per folder, created on first sight and kept for the binding's life, so properties set
// before a rescan survive it.
std::shared_ptr<iioIOKit::sensorState> iioIOKit::stateFor(const std::string& dir) {
  auto& s = sensors_[dir];
  if (!s) {
    s = std::make_shared<sensorState>();
    s->dir = dir;
  }
  return s;
}

kernReturn iioIOKit::getMatchingServices(const char* className, ioObject* iterator) {
  // Any other class name yields an empty iterator rather than an error.
  bool drivers = std::strcmp(className, driverClass) == 0;
  bool devices = std::strcmp(className, deviceClass) == 0;
  std::vector<std::pair<int, std::string>> found;
  if (drivers || devices) {
    DIR* d = ::opendir(root_.c_str());
    // opendir sets errno: EACCES becomes ioReturnNotPermitted, and any error other than a missing
    // or non-folder root becomes ioReturnError.
    if (d == nullptr) {
      // No IIO bus at all is a machine without sensors, not a failure.
      if (errno != ENOENT && errno != ENOTDIR) return errno == EACCES ? ioReturnNotPermitted : ioReturnError;
    } else {
      while (dirent* e = ::readdir(d)) {
        // Entries are kept with their number so they can be sorted numerically.
        if (auto n = deviceNumber(e->d_name)) found.emplace_back(*n, root_ + "/" + e->d_name);
      }
      ::closedir(d);
    }
  }
  // Sorted by device number, so iio:device2 precedes iio:device10 whatever order readdir gives.
  std::sort(found.begin(), found.end());

  auto entry = std::make_shared<registryEntry>();
  entry->driverServices = drivers;
  // The lock is taken after the directory scan, but kindOf's stat calls still run under it.
  std::lock_guard lock(mu_);
  for (const auto& [n, dir] : found) {
    sensorKind kind = kindOf(dir);
    // Driver listings leave non-sensors out; device listings keep them as entries without usage
    // properties.
    if (drivers && kind == sensorKind::other) continue;
    auto state = stateFor(dir);
    // Kind is refreshed on every scan, since the folder's files may have changed.
    state->kind = kind;
    entry->services.push_back(state);
  }
  *iterator = nextHandle_++;
  objects_[*iterator] = entry;
  // Success is 0, as with IOKit return codes.
  return 0;
}

ioObject iioIOKit::iteratorNext(ioObject iterator) {
  std::lock_guard lock(mu_);
  auto it = objects_.find(iterator);
  // 0 is returned both at the end and for a handle that is unknown or is not an iterator.
  if (it == objects_.end() || it->second->kind != registryEntry::type::iterator) return 0;
  registryEntry& iter = *it->second;
  if (iter.next >= iter.services.size()) return 0;
  auto service = std::make_shared<registryEntry>();
  // Each call makes a new handle, even for a sensor handed out before; the caller releases each
  // one.
  service->kind = iter.driverServices ? registryEntry::type::driver : registryEntry::type::device;
  service->sensor = iter.services[iter.next++];
  ioObject handle = nextHandle_++;
  objects_[handle] = service;
  return handle;
}

kernReturn iioIOKit::objectRelease(ioObject object) {
  std::lock_guard lock(mu_);
  // Works for any kind of handle; an unknown or already released handle gives ioReturnError.
  return objects_.erase(object) == 1 ? 0 : ioReturnError;
}

// Returns a new cfNumber the caller must release, or null for an unknown key, an unknown handle or
// a handle kind that lacks the property.
cfTypeRef iioIOKit::createCFProperty(ioObject service, cfStringRef key) {
  const std::string* name = stringOf(key);
  if (name == nullptr) return nullptr;
  std::lock_guard lock(mu_);
  auto it = objects_.find(service);
  if (it == objects_.end() || !it->second->sensor) return nullptr;
  const registryEntry& e = *it->second;
  const sensorState& s = *e.sensor;
  std::optional<int64_t> value;
  // Device entries answer the usage page and usage only for accelerometers and gyroscopes.
  if (e.kind == registryEntry::type::device && s.kind != sensorKind::other) {
    if (*name == "PrimaryUsagePage") value = vendorUsagePage;
    if (*name == "PrimaryUsage")
      value = s.kind == sensorKind::accelerometer ? accelerometerUsage : gyroscopeUsage;
  } else if (e.kind == registryEntry::type::driver) {
    // Driver entries answer the three values last set, or 0 before any set.
    if (*name == reportingStateKey) value = s.reportingState;
    if (*name == powerStateKey) value = s.powerState;
    if (*name == reportIntervalKey) value = s.reportIntervalMicros;
  }
  if (!value) return nullptr;
  return static_cast<cfObject*>(new cfNumber(*value));
}

kernReturn iioIOKit::setCFProperty(ioObject service, cfStringRef key, cfTypeRef value) {
  const std::string* name = stringOf(key);
  // Only numbers are accepted; a value of another type, or an unknown key, gives ioReturnError.
  auto* number = dynamic_cast<const cfNumber*>(asObject(value));
  if (name == nullptr || number == nullptr) return ioReturnError;
  std::lock_guard lock(mu_);
  auto it = objects_.find(service);
  // Only driver handles take properties; device handles share the state but cannot change it.
  if (it == objects_.end() || it->second->kind != registryEntry::type::driver) return ioReturnError;
  // Stored in the shared sensorState, so the next run-loop call serving this folder's device sees
  // it.
  sensorState& s = *it->second->sensor;
  if (*name == reportingStateKey) {
    s.reportingState = number->value;
  } else if (*name == powerStateKey) {
    s.powerState = number->value;
  } else if (*name == reportIntervalKey) {
    s.reportIntervalMicros = number->value;
  } else {
    return ioReturnError;
  }
  return 0;
}

ioHIDDeviceRef iioIOKit::hidDeviceCreate(ioObject service) {
  std::lock_guard lock(mu_);
  auto it = objects_.find(service);
  if (it == objects_.end() || it->second->kind != registryEntry::type::device) return nullptr;
  // Every call makes a fresh hidDevice owned by devices_; two devices on one sensor share its
  // state, but each opens its own descriptors.
  devices_.push_back(std::make_unique<hidDevice>());
  hidDevice* device = devices_.back().get();
  device->sensor = it->second->sensor;
  // The caller holds no reference it must drop: release ignores devices.
  return static_cast<cfObject*>(device);
}

kernReturn iioIOKit::hidDeviceOpen(ioHIDDeviceRef ref, uint32_t /*options*/) {
  hidDevice* device = asDevice(ref);
  if (device == nullptr) return ioReturnError;
  std::lock_guard lock(mu_);
  // Opening an open device again succeeds without doing anything.
  if (device->open) return 0;
  // Only accelerometers can be opened; gyroscopes and other devices give ioReturnError.
  if (device->sensor->kind != sensorKind::accelerometer) return ioReturnError;
  const std::string& dir = device->sensor->dir;
  for (int i = 0; i < 3; ++i) {
    std::string axis = axes[i];
    device->fds[i] = ::open((dir + "/in_accel_" + axis + "_raw").c_str(), O_RDONLY | O_CLOEXEC);
    if (device->fds[i] < 0) {
      // errno is read before close can change it.
      kernReturn kr = (errno == EACCES || errno == EPERM) ? ioReturnNotPermitted : ioReturnError;
      // Closes the axes already opened, so a failed open leaves the device closed and it may be
      // tried again.
      for (int& fd : device->fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
      return kr;
    }
    // Per-axis attributes win over the shared ones; without a scale the raw value is
    // already in m/s².
    device->scale[i] = firstNumber(dir, {"in_accel_" + axis + "_scale", "in_accel_scale"}, 1.0);
    device->offset[i] = firstNumber(dir, {"in_accel_" + axis + "_offset", "in_accel_offset"}, 0.0);
  }
  // Set only once all three axes have opened.
  device->open = true;
  return 0;
}

void iioIOKit::hidDeviceRegisterInputReportCallback(ioHIDDeviceRef ref, uint8_t* report, cfIndex length,
                                                    ioHIDReportCallback callback, void* context) {
  hidDevice* device = asDevice(ref);
  if (device == nullptr) return;
  std::lock_guard lock(mu_);
  // Replaces any earlier registration; deliver writes into this buffer on the run-loop thread.
  device->buffer = report;
  device->length = length;
  device->callback = callback;
  device->context = context;
}

void iioIOKit::hidDeviceScheduleWithCurrentRunLoop(ioHIDDeviceRef ref) {
  hidDevice* device = asDevice(ref);
  if (device == nullptr) return;
  std::lock_guard lock(mu_);
  // Keyed by the calling thread, so only a run loop on that same thread serves this device;
  // scheduling twice lists it twice.
  runLoops_[std::this_thread::get_id()].push_back(device);
}

cfStringRef iioIOKit::stringCreateUTF8(const char* text) {
  // The caller owns the new string and must release it.
  return static_cast<cfObject*>(new cfString(text));
}

// Stored as int64, so numberGetSInt64 reads it back unchanged.
cfTypeRef iioIOKit::numberCreateSInt32(int32_t value) { return static_cast<cfObject*>(new cfNumber(value)); }

// Returns false and leaves out untouched for anything but a cfNumber.
bool iioIOKit::numberGetSInt64(cfTypeRef number, int64_t* out) {
  auto* n = dynamic_cast<const cfNumber*>(asObject(number));
  if (n == nullptr) return false;
  *out = n->value;
  return true;
}

void iioIOKit::release(cfTypeRef object) {
  if (object == nullptr) return;
  const cfObject* o = asObject(object);
  // Devices belong to the binding until it goes, as a run loop may still hold them.
  if (dynamic_cast<const hidDevice*>(o) != nullptr) return;
  // fetch_sub returns the old count, so the object is deleted when that count was 1.
  if (o->refs.fetch_sub(1) == 1) delete o;
}

int32_t iioIOKit::runLoopRunInDefaultMode(double seconds, bool returnAfterSourceHandled) {
  // One device ready to report, with the time between its reports.
  struct source {
    hidDevice* device;
    nanoseconds period;
  };
  std::vector<source> sources;
  {
    std::lock_guard lock(mu_);
    auto it = runLoops_.find(std::this_thread::get_id());
    // With nothing scheduled on this thread, returns at once as finished, without waiting out
    // seconds.
    if (it == runLoops_.end() || it->second.empty()) return cfRunLoopRunFinished;
    for (hidDevice* d : it->second) {
      const sensorState& s = *d->sensor;
      // A device is skipped unless it is open, has a callback, and both states are set to 1
      // through its driver; a negative interval counts as 0.
      if (!d->open || d->callback == nullptr || s.reportingState != 1 || s.powerState != 1) continue;
      sources.push_back({d, std::chrono::microseconds(std::max<int64_t>(s.reportIntervalMicros, 0))});
    }
  }
  // The device's own rate bounds ours: reading faster only repeats its last value.
  for (source& src : sources) {
    // Read outside the lock, once per source on every run-loop call.
    double hz = firstNumber(src.device->sensor->dir, {"sampling_frequency", "in_accel_sampling_frequency"},
                            defaultRateHz);
    // The negated test also catches NaN.
    if (!(hz > 0)) hz = defaultRateHz;
    auto devicePeriod = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(1.0 / hz));
    // ReportInterval 5000 µs with a sampling frequency of 50 gives max(5 ms, 20 ms, 10 ms) = 20
    // ms.
    src.period = std::max({src.period, devicePeriod, minReportPeriod});
  }

  MonoTime start = clock_.monotonic();
  // Reports due at or after this deadline are left for a later call.
  MonoTime deadline = start + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds));
  for (source& src : sources) {
    auto& next = src.device->nextReport;
    // A first run, or one resuming more than a period late, starts one period from now instead of
    // delivering the missed reports.
    if (!next || *next + src.period < start) next = start + src.period;  // no burst after a pause
  }
  for (;;) {
    source* due = nullptr;
    for (source& src : sources) {
      // Picks the earliest due source; ties go to the one listed first.
      if (due == nullptr || *src.device->nextReport < *due->device->nextReport) due = &src;
    }
    MonoTime now = clock_.monotonic();
    // With no source, or the next report falling past the deadline, sleeps out the rest of the
    // time and reports a timeout.
    if (due == nullptr || *due->device->nextReport >= deadline) {
      if (deadline > now) clock_.sleepFor(deadline - now);
      return cfRunLoopRunTimedOut;
    }
    // Sleeps until the report is due; a late report is delivered at once.
    if (*due->device->nextReport > now) clock_.sleepFor(*due->device->nextReport - now);
    due->device->deliver();
    *due->device->nextReport += due->period;
    // Returns after one delivery attempt when asked to, even a failed one.
    if (returnAfterSourceHandled) return cfRunLoopRunHandledSource;
  }
}

}  // namespace qv::sensor
