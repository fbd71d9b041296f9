// Development tool: a fake IIO accelerometer folder that the Linux accelerometer reader
// can be pointed at (QUIVVEL_IIO_ROOT=ROOT), so that moving the machine can be
// simulated through the real reader path.
//
//   quivvel-fake-iio ROOT init [RATE_HZ]       accelerometer at rest (1 g on z) plus a gyroscope
//   quivvel-fake-iio ROOT set X Y Z            hold the reading at X, Y, Z (in g)
//   quivvel-fake-iio ROOT shake [SECONDS] [G]  shake for SECONDS (3) with amplitude G (0.5), then rest
//   quivvel-fake-iio ROOT rest                 back to rest
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr double standardGravity = 9.80665;
constexpr double scale = 0.00958;  // m/s² per raw unit, as a ±4 g part reports
constexpr const char* axes[3] = {"x", "y", "z"};

int usage() {
  std::fputs(
      "usage: quivvel-fake-iio ROOT init [RATE_HZ]\n"
      "       quivvel-fake-iio ROOT set X Y Z\n"
      "       quivvel-fake-iio ROOT shake [SECONDS] [AMPLITUDE_G]\n"
      "       quivvel-fake-iio ROOT rest\n",
      stderr);
  return 2;
}

// Writes the whole attribute in place with one write of a fixed width, so that a reader
// holding the file open never sees it empty or half written.
bool writeAttr(const std::string& path, const std::string& value) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%16s\n", value.c_str());
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = ::pwrite(fd, buf, static_cast<size_t>(n), 0) == n;
  ::close(fd);
  return ok;
}

std::string accelDir(const std::string& root) { return root + "/iio:device0"; }

bool setG(const std::string& root, const double g[3]) {
  for (int i = 0; i < 3; ++i) {
    long raw = std::lround(g[i] * standardGravity / scale);
    if (!writeAttr(accelDir(root) + "/in_accel_" + axes[i] + "_raw", std::to_string(raw))) return false;
  }
  return true;
}

bool rest(const std::string& root) {
  const double g[3] = {0, 0, 1};
  return setG(root, g);
}

bool init(const std::string& root, const std::string& rate) {
  std::string gyro = root + "/iio:device1";
  for (const std::string& dir : {root, accelDir(root), gyro}) {
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(dir.c_str());
      return false;
    }
  }
  bool ok = writeAttr(accelDir(root) + "/name", "accel_3d") &&
            writeAttr(accelDir(root) + "/in_accel_scale", "0.00958") &&
            writeAttr(accelDir(root) + "/sampling_frequency", rate) && rest(root) &&
            writeAttr(gyro + "/name", "gyro_3d") && writeAttr(gyro + "/in_anglvel_scale", "0.001");
  for (const char* axis : axes) ok = ok && writeAttr(gyro + "/in_anglvel_" + axis + "_raw", "0");
  return ok;
}

bool shake(const std::string& root, double seconds, double amplitude) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  for (auto t = start; t < end; t += std::chrono::milliseconds(10)) {
    std::this_thread::sleep_until(t);
    double s = std::chrono::duration<double>(t - start).count();
    const double g[3] = {amplitude * std::sin(2 * M_PI * 7 * s), amplitude * std::cos(2 * M_PI * 5 * s),
                         1 + amplitude * std::sin(2 * M_PI * 3 * s)};
    if (!setG(root, g)) return false;
  }
  return rest(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string root = argv[1];
  std::string cmd = argv[2];
  bool ok = false;
  if (cmd == "init" && argc <= 4) {
    ok = init(root, argc == 4 ? argv[3] : "100");
  } else if (cmd == "set" && argc == 6) {
    const double g[3] = {std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])};
    ok = setG(root, g);
  } else if (cmd == "shake" && argc <= 5) {
    ok = shake(root, argc >= 4 ? std::atof(argv[3]) : 3.0, argc >= 5 ? std::atof(argv[4]) : 0.5);
  } else if (cmd == "rest" && argc == 3) {
    ok = rest(root);
  } else {
    return usage();
  }
  return ok ? 0 : 1;
}
