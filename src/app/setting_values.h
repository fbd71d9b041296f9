// The protection settings' value sets, normalisation rules and stepping orders. Pure
// functions of their argument: any thread may call them. Every place where a setting
// enters the state from outside (sign-in, session restore, realtime events, polls) and
// every reader of a stored value applies these same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/state.h"

namespace qv {

// Trimmed and lowered; "low" and "high" stay, anything else becomes "medium".
SensitivityLevel normalizeSensitivityLevel(std::string_view text);
// 0, 5, 10, 20, 30 and 60 stay; anything else becomes 5.
int64_t normalizeNotificationDelay(int64_t seconds);
// The five identifiers stay (exact match: no trimming, case-sensitive); anything else
// becomes "criticalAlarm".
std::string normalizeNotificationSound(std::string_view identifier);

// Stepping orders of the panel's stepping actions. Sensitivity cycles low, medium, high;
// the delay 5, 10, 20, 30, 60 (0 only by choosing it); the sound criticalAlarm, bell,
// silent (hallAlert and digitalBuzzer only by choosing them). The delay and the sound
// are normalised first; a sensitivity other than exactly "low", "medium" or "high" steps
// to "medium".
SensitivityLevel sensitivityAfter(std::string_view level);
int64_t notificationDelayAfter(int64_t seconds);
std::string notificationSoundAfter(std::string_view identifier);

}  // namespace qv
