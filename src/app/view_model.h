// The panel view model: turns one snapshot of appState into the eleven display-ready
// values of a panel update and hands them to the interface.
#pragma once

#include <string>
#include <string_view>

#include "app/state.h"

namespace qv {

// Takes `mu` itself: never call with `mu` held. Never called on the main thread.
void updatePopoverFromState(appState& state, std::string_view message);

}  // namespace qv
