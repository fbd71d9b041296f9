// What the keychain's `security` tool says, as the keychain store reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/security_tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  (void)qv::securityOutputSaysNotFound(output);
  const std::string said = qv::securityOutputWithoutPrompts(output);
  if (said.size() > output.size()) __builtin_trap();
  return 0;
}
