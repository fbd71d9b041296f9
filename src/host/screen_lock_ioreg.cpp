// The macOS reader. Built on every OS so its parser and its use of ioreg are tested
// everywhere.
#include <string>

#include "base/process.h"
#include "base/strings.h"
#include "host/screen_lock.h"

namespace qv {

namespace {

// `"key"=value` or `"key" = value` anywhere in `text`.
// Built by appending: GCC 12 at -O2 and above reports a false -Wrestrict for a literal
// concatenated with a string.
bool hasKeyValue(std::string_view text, std::string_view key, std::string_view value) {
  for (std::string_view sep : {"=", " = "}) {
    std::string pair;
    pair.append(1, '"').append(key).append(1, '"').append(sep).append(value);
    if (text.find(pair) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool ioregOutputShowsLocked(std::string_view output) {
  return hasKeyValue(toLowerASCII(output), "ioconsolelocked", "yes") ||
         hasKeyValue(output, "CGSSessionScreenIsLocked", "Yes") ||
         hasKeyValue(output, "kCGSSessionOnConsoleKey", "No");
}

Result<bool> ioregScreenLockReader::isScreenLocked() {
  ProcessRun run = runProcess({"ioreg", "-n", "Root", "-d1"});
  if (run.err) return run.err;
  return ioregOutputShowsLocked(run.output);
}

}  // namespace qv
