/*
 * Implements the settings' normalisation and stepping rules as pure functions. The delay and sound
 * checks accept exactly the values in the shared choice tables, so a new table row is kept by
 * normalisation, while the stepping orders are written out here by hand.
 */
#include "app/setting_values.h"

#include "app/setting_tables.h"
#include "base/strings.h"

namespace qv {

SensitivityLevel normalizeSensitivityLevel(std::string_view text) {
  std::string level = toLowerASCII(trimSpace(text));
  // Only "low" and "high" are tested: "medium" and anything unknown both fall to
  // defaultSensitivity, so " HIGH " becomes "high" and "Med" becomes the default.
  if (level == "low" || level == "high") return level;
  return defaultSensitivity;
}

int64_t normalizeNotificationDelay(int64_t seconds) {
  for (const delayChoice& c : delayChoices) {
    if (c.seconds == seconds) return seconds;
  }
  return defaultNotificationDelaySeconds;
}

std::string normalizeNotificationSound(std::string_view identifier) {
  for (const soundChoice& c : soundChoices) {
    if (c.identifier == identifier) return std::string(identifier);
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
  // Normalising first sends an unlisted value such as 7 to 5, which then steps to 10.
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
