// The panel's texts that name the machine. macOS builds say "Mac"; other builds say
// "computer", which is what the person in front of a Linux laptop calls it. One table per
// OS (machine_texts_linux.cpp, machine_texts_macos.cpp); code and tests both read it here.
// Log lines and backend member names are not in this table: they keep "Mac" everywhere.
#pragma once

namespace qv {

struct machineTexts {
  // Under "Continue with Google" while signed out.
  const char* signInSubtitle;
  // Under "Arm" while disarmed.
  const char* protectSubtitle;
  // The alert-sound row's subtitle.
  const char* soundRowSubtitle;
  // The panel message when the account became active on another machine.
  const char* signedOutElsewhere;
};

// Constant-initialised, so it may be read from any thread at any time, even during start-up.
extern const machineTexts machineText;

}  // namespace qv
