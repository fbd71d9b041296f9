// Failures the user should notice: the detail goes to the activity log, the panel
// shows "Temporary issue".
#pragma once

#include <string_view>

#include "app/state.h"

namespace qv {

inline constexpr const char* temporaryIssueMessage = "Temporary issue";
// The panel message once the backend has been out of reach for a while: unlike each
// passing "Temporary issue", it is news worth a notification.
inline constexpr const char* lastingIssueMessage = "Temporary issue: no connection to the backend";

// Never call with `mu` held.
void setLastError(appState& state, std::string_view message) EXCLUDES(state.mu);

}  // namespace qv
