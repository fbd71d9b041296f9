/*
 * Turns raw state values into panel texts. Each choice label is looked up in its settings table,
 * and an unknown value falls back to the default's label.
 */
#include "app/panel_labels.h"

#include <chrono>
#include <vector>

#include "app/setting_tables.h"
#include "app/state.h"
#include "base/strings.h"

namespace qv {

std::string maskEmail(std::string_view address) {
  std::vector<std::string_view> parts = splitAll(trimSpace(address), '@');
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) return notSignedInLabel;
  std::string_view local = parts[0];
  size_t keep = local.size() >= 6 ? 6 : local.size() >= 3 ? 3 : 1;
  std::string out(local.substr(0, keep));
  out += "***@";
  out += parts[1];
  return out;
}

std::string delayLabel(int64_t seconds) {
  for (const delayChoice& c : delayChoices) {
    if (c.seconds == seconds) return std::string(c.label);
  }
  // The fallback recurses once, so the default value must itself be in the table.
  return delayLabel(defaultNotificationDelaySeconds);
}

std::string armCountdownLabel(bool armed, MonoTime until, MonoTime now) {
  // A zero MonoTime counts as no deadline.
  if (!armed || until == MonoTime{} || !(now < until)) return "";
  // Rounded up, so 4.2 seconds left shows "5s", and the label disappears only once the deadline
  // has passed.
  int64_t left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  if (left <= 0) return "";
  return std::to_string(left) + "s";
}

std::string sensitivityLabel(std::string_view sensitivity) {
  for (const sensitivityChoice& c : sensitivityChoices) {
    if (c.level == sensitivity) return std::string(c.label);
  }
  return sensitivityLabel(defaultSensitivity);
}

std::string soundLabel(std::string_view sound) {
  for (const soundChoice& c : soundChoices) {
    if (c.identifier == sound) return std::string(c.label);
  }
  return soundLabel(defaultNotificationSound);
}

}  // namespace qv
