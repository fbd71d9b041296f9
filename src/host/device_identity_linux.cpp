/*
 * Linux forms of the device facts: the host name limit from HOST_NAME_MAX, and a platform id made
 * by HMAC-SHA256 of /etc/machine-id keyed by the application id, then printed as a UUID.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/strings.h"
#include "host/device_identity.h"
#include "quivvel/build_settings.h"

namespace qv {

size_t longestHostName() { return HOST_NAME_MAX; }

std::optional<std::string> appSpecificIDFromMachineID(const std::string& machineIDPath,
                                                      std::string_view appID) {
  std::ifstream in(machineIDPath);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  // Trimmed, so surrounding whitespace such as a trailing newline is not hashed.
  std::string machineID = trimmed(buf.str());
  if (machineID.empty()) return std::nullopt;

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  // Fails when HMAC returns null or yields fewer than 16 bytes; only the first 16 bytes of the
  // digest are printed.
  if (!HMAC(EVP_sha256(), appID.data(), static_cast<int>(appID.size()),
            reinterpret_cast<const unsigned char*>(machineID.data()), machineID.size(), mac, &macLen) ||
      macLen < 16) {
    return std::nullopt;
  }
  // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10, the UUID version 4
  // and variant bits.
  mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
  mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
  // Room for 32 hex digits, four dashes and the terminator.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10],
                mac[11], mac[12], mac[13], mac[14], mac[15]);
  return std::string(out);
}

std::optional<std::string> platformDeviceID() {
  return appSpecificIDFromMachineID("/etc/machine-id", settings::appID);
}

}  // namespace qv
