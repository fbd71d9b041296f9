// Failures the user should notice: the detail goes to the activity log, the panel
// shows "Temporary issue".
#pragma once

#include <string_view>

#include "app/state.h"

namespace qv {

inline constexpr const char* temporaryIssueMessage = "Temporary issue";

// Never call with `mu` held.
void setLastError(appState& state, std::string_view message) EXCLUDES(state.mu);

}  // namespace qv
