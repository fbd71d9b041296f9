#include "app/setting_values.h"

#include <array>

#include "base/strings.h"

namespace qv {

namespace {

constexpr std::array<int64_t, 6> delayValues = {0, 5, 10, 20, 30, 60};
constexpr std::array<std::string_view, 5> soundValues = {"criticalAlarm", "digitalBuzzer", "hallAlert",
                                                         "bell", "silent"};

}  // namespace

SensitivityLevel normalizeSensitivityLevel(std::string_view text) {
  std::string level = toLowerASCII(trimSpace(text));
  if (level == "low" || level == "high") return level;
  return defaultSensitivity;
}

int64_t normalizeNotificationDelay(int64_t seconds) {
  for (int64_t v : delayValues) {
    if (v == seconds) return seconds;
  }
  return defaultNotificationDelaySeconds;
}

std::string normalizeNotificationSound(std::string_view identifier) {
  for (std::string_view v : soundValues) {
    if (v == identifier) return std::string(identifier);
  }
  return defaultNotificationSound;
}

SensitivityLevel sensitivityAfter(std::string_view level) {
  // Compared as stored, like the panel's label: a value the panel shows as "Medium"
  // must not step as if it were "high".
  if (level == "high") return "low";
  if (level == "medium") return "high";
  return "medium";
}

int64_t notificationDelayAfter(int64_t seconds) {
  switch (normalizeNotificationDelay(seconds)) {
    case 5:
      return 10;
    case 10:
      return 20;
    case 20:
      return 30;
    case 30:
      return 60;
    default:  // 60 and 0
      return 5;
  }
}

std::string notificationSoundAfter(std::string_view identifier) {
  const std::string current = normalizeNotificationSound(identifier);
  if (current == "criticalAlarm") return "bell";
  if (current == "bell") return "silent";
  return "criticalAlarm";
}

}  // namespace qv
