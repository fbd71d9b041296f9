// The device's identity, presented to the backend at login: a stable id and a
// readable name. Worked out once at start-up; never fails.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace qv {

struct deviceIdentity {
  std::string deviceID;
  std::string deviceName;
};

// The platform id when it can be read, else "mac-" + a name from the host name.
deviceIdentity getMacDeviceIdentity() EXCLUDES(stateLockHeld);

// The rules, given the host name (none when it could not be read) and the platform id.
deviceIdentity deviceIdentityFrom(const std::optional<std::string>& hostName,
                                  const std::optional<std::string>& platformID);

// The system's host name through `get` (gethostname by default); none when it fails.
std::optional<std::string> readHostName(int (*get)(char*, size_t) = ::gethostname);

// The longest host name the system allows, terminator not counted.
size_t longestHostName();

// The platform's own stable id for this machine, or none. Per OS:
//   macOS: IOPlatformUUID from `ioreg -rd1 -c IOPlatformExpertDevice`;
//   Linux: an application-specific id derived from /etc/machine-id.
std::optional<std::string> platformDeviceID() EXCLUDES(stateLockHeld);

// The macOS form, plain C++ so it is tested everywhere: runs ioreg and parses it.
std::optional<std::string> platformUUIDFromIoreg() EXCLUDES(stateLockHeld);
// The value of the first `"IOPlatformUUID" = "..."` in ioreg's output, trimmed;
// none when the key is missing, unterminated or its value blank.
std::optional<std::string> parseIOPlatformUUID(std::string_view ioregOutput);

// The Linux form: HMAC-SHA256 of the machine id keyed by the application id, shown
// as a UUID (version 4 and variant bits set), so the raw machine id never leaves
// the machine. None when the file is missing or holds no id.
std::optional<std::string> appSpecificIDFromMachineID(const std::string& machineIDPath,
                                                      std::string_view appID);

}  // namespace qv
