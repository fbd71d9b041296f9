// The refresh token's item in the user's secret store (the keychain). Process-wide; any
// worker may call these, never with `mu` held.
#pragma once

#include <string>

#include "base/error.h"

namespace qv {

Error saveRefreshToken(const std::string& token);
// An empty token and no error when no item is stored.
Result<std::string> loadRefreshToken();
// Failures go to the activity log.
void deleteRefreshToken();

}  // namespace qv
