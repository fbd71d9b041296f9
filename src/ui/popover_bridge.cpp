#include <cstdlib>

#include "ui/bridge.h"

namespace qv {

void startPopoverStatusItem(const std::vector<uint8_t>& icon) {
  StartPopoverStatusItem(icon.empty() ? nullptr : icon.data(), static_cast<int32_t>(icon.size()));
  // The interface ends the process itself; reaching this means its loop returned.
  std::exit(0);
}

}  // namespace qv
