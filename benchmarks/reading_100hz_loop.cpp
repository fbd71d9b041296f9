// The floor for the battery benchmark: what any unprivileged accelerometer reader costs.
// A thread that wakes 100 times a second, paced as the bare loop is, and reads the three
// raw axis files of the device folder it is given (kept open, one pread each), parsing
// each value: what Quivvel's reader cannot avoid doing.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DEVICE_DIR (the folder with in_accel_{x,y,z}_raw)\n", argv[0]);
    return 2;
  }
  int fds[3];
  const char* axes[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    std::string path = std::string(argv[1]) + "/in_accel_" + axes[i] + "_raw";
    fds[i] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  using clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds period{10};
  auto next = clock::now();
  volatile long long sink = 0;
  for (;;) {
    for (int fd : fds) {
      char buf[64];
      ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      long long v = 0;
      if (n > 0) {
        const char* p = buf;
        while (p < buf + n && *p == ' ') ++p;
        std::from_chars(p, buf + n, v);
      }
      sink = sink + v;
    }
    next += period;
    auto now = clock::now();
    if (next < now) next = now + period;
    std::this_thread::sleep_for(next - now);
  }
}
