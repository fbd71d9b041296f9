// The panel view model: turns one snapshot of appState into the eleven display-ready
// values of a panel update and hands them to the interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/state.h"

namespace qv {

// Takes `mu` itself: never call with `mu` held. Never called on the main thread.
// Refreshes reach the interface in the order of their snapshots, even when several
// workers refresh at once.
void updatePopoverFromState(appState& state, std::string_view message) EXCLUDES(state.mu);

// One panel update: the eleven values the interface renders, display-ready.
struct popoverUpdate {
  bool signedIn = false;
  std::string email;
  bool armed = false;
  bool alert = false;
  std::string sensitivity;
  bool autoArm = false;
  std::string delay;
  std::string sound;
  std::string message;
  std::string armCountdown;
  // Borrowed from the tray icon cache, which lives as long as the process.
  std::span<const uint8_t> icon;
};

// The panel update for the state's current values. Requires `mu` held.
popoverUpdate popoverUpdateFromState(const appState& state, std::string_view message) REQUIRES_STATE(state);

// Hands one update to the interface (UpdatePopoverBridge); returns once the interface
// has taken its copy. The icon bytes are passed without copying.
void updatePopoverState(const popoverUpdate& update) EXCLUDES(stateLockHeld);

}  // namespace qv
