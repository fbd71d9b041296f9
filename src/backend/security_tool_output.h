// Reading what macOS's `security` tool says. Built on every OS so the keychain store's
// reading of it is tested and fuzzed everywhere. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// True when the tool's output says the item does not exist, in any mix of case.
bool securityOutputSaysNotFound(std::string_view output);

// The interactive mode's output without its "security>" prompts, trimmed: what it said
// about the commands it read. Empty when they all succeeded.
std::string securityOutputWithoutPrompts(std::string_view output);

}  // namespace qv
