// The messages the panel shows under its controls, each written once: the operations
// that show them and the checks that recognise them use these names.
#pragma once

namespace qv {

inline constexpr const char* signingInMessage = "Signing in...";
inline constexpr const char* restoringSessionMessage = "Restoring session...";
inline constexpr const char* signInToContinueMessage = "Sign in to continue";
inline constexpr const char* startingMotionSensorMessage = "Starting motion sensor...";
inline constexpr const char* motionSensorUnavailableMessage = "Motion sensor unavailable";

}  // namespace qv
