/*
 * macOS forms: the host name limit from MAXHOSTNAMELEN and the platform id from ioreg.
 */
#include <sys/param.h>

#include "host/device_identity.h"

namespace qv {

size_t longestHostName() { return MAXHOSTNAMELEN; }

std::optional<std::string> platformDeviceID() { return platformUUIDFromIoreg(); }

}  // namespace qv
