// Hooks for the tests only: worker counts and once-per-process flags that the program
// itself never reads or resets. No production code includes this header.
#pragma once

#include <cstddef>

namespace qv::testing {

// Countdown workers started by startArmCountdown that have not yet returned.
size_t runningArmCountdowns();

// Forgets that the "not remembered" notice was shown, so each test may see it again.
void resetSessionNotices();

}  // namespace qv::testing
