#include "accelerometer/iio_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/hot_path.h"
#include "base/strings.h"

namespace qv::sensor {

namespace {

constexpr double standardGravity = 9.80665;  // m/s² per g; IIO gives m/s²
constexpr double unitsPerG = 65536.0;

template <typename T>
HOT_PATH std::optional<T> parseNumber(std::string_view s) {
  s = trimSpace(s);
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> sysfsDecimal(std::string_view text) { return parseNumber<double>(text); }

HOT_PATH std::optional<long long> sysfsInteger(std::string_view text) {  // NOLINT(google-runtime-int)
  return parseNumber<long long>(text);                                   // NOLINT(google-runtime-int)
}

std::optional<int> iioDeviceNumber(std::string_view name) {
  constexpr std::string_view prefix = "iio:device";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return parseNumber<int>(name.substr(prefix.size()));
}

HOT_PATH std::optional<int32_t> iioReadingInFixedG(long long raw, double offset, double scale) {  // NOLINT
  const double metresPerSecond2 = (static_cast<double>(raw) + offset) * scale;
  double units = metresPerSecond2 / standardGravity * unitsPerG;
  if (!std::isfinite(units)) return std::nullopt;
  units = std::clamp(units, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
  // Rounded half away from zero, as std::round does, without a call into the maths
  // library at every axis of every reading: within the int32 range the fraction is exact.
  auto whole = static_cast<int64_t>(units);
  const double fraction = units - static_cast<double>(whole);
  if (fraction >= 0.5) {
    ++whole;
  } else if (fraction <= -0.5) {
    --whole;
  }
  return static_cast<int32_t>(
      std::clamp<int64_t>(whole, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace qv::sensor
