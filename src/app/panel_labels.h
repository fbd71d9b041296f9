// The display texts of the panel update, derived from state values. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace qv {

inline constexpr const char* notSignedInLabel = "Not signed in";

// "user@example.com" -> "use***@example.com": up to 6 bytes of the local part are kept
// (6 when it has 6 or more, 3 for 3 to 5, 1 for 1 or 2), the domain is kept whole.
// Anything but exactly one "@" between non-empty parts gives "Not signed in".
std::string maskEmail(std::string_view address);

// "0 sec" ... "60 sec"; a value outside 0, 5, 10, 20, 30, 60 shows as "5 sec".
std::string delayLabel(int64_t seconds);

// The seconds left of the arming countdown, rounded up ("5s"); empty unless armed with
// a deadline still ahead of `now`. Both are monotonic readings.
std::string armCountdownLabel(bool armed, MonoTime until, MonoTime now);

// "Low", "High", else "Medium".
std::string sensitivityLabel(std::string_view sensitivity);

// "Bell", "Silent", "Hall Alert", else "Critical".
std::string soundLabel(std::string_view sound);

}  // namespace qv
