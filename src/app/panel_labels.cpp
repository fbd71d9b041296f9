#include "app/panel_labels.h"

#include <chrono>
#include <vector>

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
  switch (seconds) {
    case 0:
    case 5:
    case 10:
    case 20:
    case 30:
    case 60:
      break;
    default:
      seconds = 5;
  }
  return std::to_string(seconds) + " sec";
}

std::string armCountdownLabel(bool armed, MonoTime until, MonoTime now) {
  if (!armed || until == MonoTime{} || !(now < until)) return "";
  int64_t left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  if (left <= 0) return "";
  return std::to_string(left) + "s";
}

std::string sensitivityLabel(std::string_view sensitivity) {
  if (sensitivity == "low") return "Low";
  if (sensitivity == "high") return "High";
  return "Medium";
}

std::string soundLabel(std::string_view sound) {
  if (sound == "bell") return "Bell";
  if (sound == "silent") return "Silent";
  if (sound == "hallAlert") return "Hall Alert";
  return "Critical";
}

}  // namespace qv
