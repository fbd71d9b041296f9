#include "host/device_identity.h"

namespace qv {

std::optional<std::string> platformDeviceID() { return platformUUIDFromIoreg(); }

}  // namespace qv
