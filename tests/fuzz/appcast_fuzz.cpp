// The update feed as an update check reads it: the appcast's items, then the newest
// release against this build's version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/appcast.h"
#include "updates/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto items = qv::parseAppcast(std::string_view(reinterpret_cast<const char*>(data), size));
  if (items.ok()) (void)qv::decideUpdate(items.value, "1.2.0");
  return 0;
}
