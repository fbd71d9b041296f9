#include "base/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/strings.h"

namespace qv {

namespace {

constexpr const char* logFileName = "quivvel.log";

// System error texts as the log shows them: "permission denied".
std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  for (std::string_view part : splitAll(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string activityLogPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  return cleanPath(base + "/" + logFileName);
}

std::string rfc3339Local(WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  std::string out = stamp;
  if (offset == 0) return out + "Z";
  char zone[40];
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return out + zone;
}

void appendLogLine(std::string_view message) { appendLogLine(message, systemClock()); }

void appendLogLine(std::string_view message, const Clock& clock) {
  std::string path = activityLogPath();
  // The log sits in a shared directory: never follow a link planted there, and set
  // the mode on the descriptor we opened rather than on whatever the path names now.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::string err = "log open failed: open " + path + ": " + errnoText(errno) + "\n";
    std::fputs(err.c_str(), stderr);
    return;
  }
  // A file someone else created there first (it is world-writable once we own it) is
  // not ours to write our events into.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    std::string err = "log open failed: open " + path + ": file belongs to another user\n";
    std::fputs(err.c_str(), stderr);
    return;
  }
  std::string line = rfc3339Local(clock.now());
  line += ' ';
  line += message;
  line += '\n';
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::fchmod(fd, 0666);
  ::close(fd);
}

}  // namespace qv
