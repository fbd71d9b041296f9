#include <dirent.h>
#include <fcntl.h>
#include <quivvel/build_settings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "accelerometer/iio_reader.h"
#include "accelerometer/iio_text.h"
#include "base/errno_text.h"
#include "base/hot_path.h"
#include "base/strings.h"

namespace qv::sensor {

namespace {

using std::chrono::nanoseconds;

constexpr double defaultRateHz = 100.0;
// A stated rate below this is not an accelerometer's; the monitor would see the sensor as
// lost between readings.
constexpr double minRateHz = 1.0;
// The device's rate may be changed by another reader while we run.
constexpr std::chrono::seconds rateRecheckInterval{1};
constexpr const char* axes[3] = {"x", "y", "z"};

// A sysfs attribute is a short line; one that fills the buffer is not one we know.
template <typename T>
HOT_PATH std::optional<T> preadNumber(int fd, std::optional<T> (*parse)(std::string_view)) {
  char buf[64];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return parse(std::string_view(buf, static_cast<size_t>(n)));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The first of `names` in `dir` that exists, which must hold a finite number; `fallback`
// when none exists.
Result<double> finiteAttribute(const std::string& dir, std::initializer_list<std::string> names,
                               double fallback) {
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return Error::New("opening " + path + ": " + errnoText(errno));
    }
    std::optional<double> v = preadNumber(fd, sysfsDecimal);
    ::close(fd);
    // A NaN or infinite scale would turn every reading into garbage, and converting
    // that to an integer is undefined.
    if (!v || !std::isfinite(*v)) return Error::New(path + ": not a finite number");
    return *v;
  }
  return fallback;
}

// The device's rate when it states a usable one, else 100 Hz; held between 1 and 100 Hz.
nanoseconds readingInterval(const std::string& dir) {
  double hz = defaultRateHz;
  for (const char* name : {"sampling_frequency", "in_accel_sampling_frequency"}) {
    int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::optional<double> v = preadNumber(fd, sysfsDecimal);
    ::close(fd);
    if (v && *v > 0 && std::isfinite(*v)) hz = *v;
    break;
  }
  hz = std::max(hz, minRateHz);  // 1e-300 Hz would overflow the period
  auto devicePeriod = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(1.0 / hz));
  return std::max<nanoseconds>(devicePeriod, minReadingInterval);
}

// One opened accelerometer; used by the reader's thread only.
class iioAccelerometer {
 public:
  explicit iioAccelerometer(std::string dir) : dir_(std::move(dir)) {}
  ~iioAccelerometer() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  iioAccelerometer(const iioAccelerometer&) = delete;
  iioAccelerometer& operator=(const iioAccelerometer&) = delete;

  const std::string& dir() const { return dir_; }

  Error open() {
    for (size_t i = 0; i < 3; ++i) {
      std::string axis = axes[i];
      std::string path = dir_ + "/in_accel_" + axis + "_raw";
      fds_[i] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fds_[i] < 0) return Error::New("opening " + path + ": " + errnoText(errno));
      // Per-axis attributes win over the shared ones; without a scale the raw value is
      // already in m/s².
      Result<double> scale = finiteAttribute(dir_, {"in_accel_" + axis + "_scale", "in_accel_scale"}, 1.0);
      if (!scale.ok()) return scale.err;
      Result<double> offset = finiteAttribute(dir_, {"in_accel_" + axis + "_offset", "in_accel_offset"}, 0.0);
      if (!offset.ok()) return offset.err;
      scale_[i] = scale.value;
      offset_[i] = offset.value;
    }
    return {};
  }

  // One reading of the three axes in 1/65536 g; none when an axis cannot be read.
  HOT_PATH std::optional<std::array<int32_t, 3>> read() const {
    std::array<int32_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
      auto raw = preadNumber(fds_[i], sysfsInteger);
      if (!raw) return std::nullopt;
      auto v = iioReadingInFixedG(*raw, offset_[i], scale_[i]);
      if (!v) return std::nullopt;
      out[i] = *v;
    }
    return out;
  }

 private:
  std::string dir_;
  std::array<int, 3> fds_{-1, -1, -1};
  std::array<double, 3> scale_{1, 1, 1};
  std::array<double, 3> offset_{0, 0, 0};
};

// The folder of the first accelerometer under `root`; empty when there is none.
Result<std::string> findAccelerometer(const std::string& root) {
  DIR* d = ::opendir(root.c_str());
  if (d == nullptr) {
    // No IIO bus at all is a machine without sensors, not a failure.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return Error::New("reading " + root + ": " + errnoText(errno));
  }
  std::vector<std::pair<int, std::string>> devices;
  while (dirent* e = ::readdir(d)) {
    if (auto n = iioDeviceNumber(e->d_name)) devices.emplace_back(*n, root + "/" + e->d_name);
  }
  ::closedir(d);
  std::sort(devices.begin(), devices.end());
  for (const auto& [n, dir] : devices) {
    if (exists(dir + "/in_accel_x_raw") && exists(dir + "/in_accel_y_raw") &&
        exists(dir + "/in_accel_z_raw")) {
      return dir;
    }
  }
  return std::string();
}

}  // namespace

std::string iioSysfsRoot() {
  const char* env = std::getenv("QUIVVEL_IIO_ROOT");
  if (env != nullptr && *env != '\0') return env;
  return settings::iioSysfsRoot;
}

HOT_PATH Error runIIOReader(shm::RingBuffer& ring, const std::string& root, Clock& clock,
                            const StopSignal& stop, readerControl* control) {
  shm::writeReserved(ring, 0);
  Result<std::string> dir = findAccelerometer(root);
  if (!dir.ok()) return dir.err;
  if (dir.value.empty()) {
    stop.wait();
    return {};
  }
  iioAccelerometer accel(dir.value);
  if (Error err = accel.open()) return err;

  nanoseconds interval = readingInterval(accel.dir());
  MonoTime rateReadAt = clock.monotonic();
  MonoTime next = rateReadAt;
  while (!stop.closed()) {
    bool resumed = control != nullptr && control->beginReading(clock);
    if (resumed && stop.closed()) {
      control->endReading(std::nullopt);  // let go while paused: quitting
      break;
    }
    auto r = accel.read();
    if (r) shm::appendRecord(ring, (*r)[0], (*r)[1], (*r)[2]);
    if (control != nullptr) control->endReading(r);
    MonoTime now = clock.monotonic();
    if (resumed) next = now;
    if (now - rateReadAt >= rateRecheckInterval) {
      interval = readingInterval(accel.dir());
      rateReadAt = now;
    }
    next += interval;
    // After a stall (a suspended machine, a busy one) go on from now: a burst of
    // readings would only repeat the latest value.
    if (next < now) next = now + interval;
    clock.sleepFor(next - now);
  }
  return {};
}

}  // namespace qv::sensor
