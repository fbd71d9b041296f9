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
  std::string dir = activityLogDirectory();
  return dir.empty() ? std::string() : cleanPath(dir + "/" + logFileName);
}

namespace {

// Creates `dir` and the folders above it that are missing; the ones made are 0700.
bool makeFolders(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

void reportOpenFailure(const std::string& path, const std::string& reason) {
  std::string err = "log open failed: open " + path + ": " + reason + "\n";
  std::fputs(err.c_str(), stderr);
}

}  // namespace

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
  const std::string dir = activityLogDirectory();
  const std::string path = activityLogPath();
  if (path.empty()) {
    reportOpenFailure(logFileName, "no home folder");
    return;
  }
  if (!makeFolders(dir)) {
    reportOpenFailure(path, errno != 0 ? errnoText(errno) : "not a folder");
    return;
  }
  // A folder another user can write to is no place for the log: they could swap the file.
  struct stat dirStat {};
  if (::stat(dir.c_str(), &dirStat) != 0 || dirStat.st_uid != ::geteuid() || (dirStat.st_mode & 022) != 0) {
    reportOpenFailure(path, "the folder belongs to another user or is writable by others");
    return;
  }
  // Never follow a link planted in place of the file, and set the mode on the
  // descriptor we opened rather than on whatever the path names now.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reportOpenFailure(path, errnoText(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    reportOpenFailure(path, "file belongs to another user");
    return;
  }
  std::string line = rfc3339Local(clock.now());
  line += ' ';
  line += message;
  line += '\n';
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  // Only the owner reads the log: it tells when the machine is left alone.
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace qv
