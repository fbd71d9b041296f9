#include <cstdio>
#include <cstdlib>

#include "tray/bridge.h"

namespace qv {

void startPopoverStatusItem(const std::vector<uint8_t>& icon) {
  StartPopoverStatusItem(icon.empty() ? nullptr : icon.data(), static_cast<int32_t>(icon.size()));
  // The interface's loop has ended: the application terminates. Workers are never
  // joined and may still be running, so static objects they use must not be destroyed
  // under them: flush what is buffered and end without running destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace qv
