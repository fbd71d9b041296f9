/*
 * Works out the device's id and name from the host name and the platform's own machine id.
 * deviceIdentityFrom uses the name "Mac" when the host name is missing or blank. When there is no
 * platform id, the id becomes "mac-" plus that name, trimmed, with spaces turned to dashes and
 * lowercased. The macOS platform id comes from parsing ioreg's output.
 */
#include "host/device_identity.h"

#include <unistd.h>

#include "base/process.h"
#include "base/strings.h"

namespace qv {

std::optional<std::string> readHostName(int (*get)(char*, size_t)) {
  // Room for the longest name and its terminator; a name that fills the buffer without
  // one was cut and is not used.
  std::string buf(longestHostName() + 1, '\0');
  // A non-zero return rejects the name, and so does a last byte that is not NUL, which means the
  // name was cut.
  if (get(buf.data(), buf.size()) != 0 || buf.back() != '\0') return std::nullopt;
  // Cut at the first NUL; the check above guarantees that one exists.
  buf.resize(buf.find('\0'));
  return buf;
}

deviceIdentity deviceIdentityFrom(const std::optional<std::string>& hostName,
                                  const std::optional<std::string>& platformID) {
  deviceIdentity id;
  if (!hostName || trimSpace(*hostName).empty()) {
    id.deviceName = "Mac";
  } else {
    id.deviceName = *hostName;
  }
  if (platformID && !platformID->empty()) {
    id.deviceID = *platformID;
    return id;
  }
  // For example, a host name of " My Laptop " gives "mac-my-laptop"; only spaces become dashes, so
  // tabs inside the name stay.
  std::string name = trimmed(id.deviceName);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  id.deviceID = "mac-" + toLowerASCII(name);
  return id;
}

deviceIdentity getMacDeviceIdentity() { return deviceIdentityFrom(readHostName(), platformDeviceID()); }

std::optional<std::string> parseIOPlatformUUID(std::string_view out) {
  static constexpr std::string_view key = "\"IOPlatformUUID\" = \"";
  size_t at = out.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = out.substr(at + key.size());
  size_t end = rest.find('"');
  // end == 0 means the quoted value is empty.
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  std::string_view value = trimSpace(rest.substr(0, end));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> platformUUIDFromIoreg() {
  ProcessRun run = runProcess({"ioreg", "-rd1", "-c", "IOPlatformExpertDevice"});
  if (run.err) return std::nullopt;
  return parseIOPlatformUUID(run.output);
}

}  // namespace qv
