// The registry root as `ioreg -n Root -d1` prints it, read for the screen's lock state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/screen_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qv::ioregOutputShowsLocked(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
