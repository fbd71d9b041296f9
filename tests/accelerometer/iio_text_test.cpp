// The conversion of a raw IIO value to 1/65536 g rounds as std::round does (half away
// from zero), holds to the int32 range and refuses what is not a number.
#include "accelerometer/iio_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace qv::sensor {
namespace {

constexpr double gravity = 9.80665;
constexpr double unitsPerG = 65536.0;

TEST(IioText, ReadingsInFixedGRoundHalfAwayFromZeroWithinInt32) {
  // Scales chosen so that raw * scale / g * 65536 lands on the fraction wanted.
  const double perUnit = gravity / unitsPerG;  // one raw unit is one 1/65536 g
  const struct {
    const char* name;
    long long raw;  // NOLINT(google-runtime-int)
    double scale;
    std::optional<int32_t> want;
  } cases[] = {
      {.name = "whole", .raw = 3, .scale = perUnit, .want = 3},
      {.name = "a half up", .raw = 5, .scale = perUnit / 2, .want = 3},
      {.name = "a half down", .raw = -5, .scale = perUnit / 2, .want = -3},
      {.name = "under a half", .raw = 4, .scale = perUnit * 0.3, .want = 1},
      {.name = "negative under a half", .raw = -4, .scale = perUnit * 0.3, .want = -1},
      {.name = "a quarter short of a half, negative", .raw = -1, .scale = perUnit * 0.25, .want = 0},
      {.name = "above int32",
       .raw = 1LL << 40,
       .scale = perUnit,
       .want = std::numeric_limits<int32_t>::max()},
      {.name = "below int32",
       .raw = -(1LL << 40),
       .scale = perUnit,
       .want = std::numeric_limits<int32_t>::min()},
      {.name = "infinite", .raw = 1, .scale = std::numeric_limits<double>::infinity(), .want = std::nullopt},
      {.name = "not a number", .raw = 1, .scale = std::nan(""), .want = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iioReadingInFixedG(c.raw, 0, c.scale), c.want);
  }
  // Every value in a sweep across both signs agrees with std::round.
  for (long long raw = -2000; raw <= 2000; ++raw) {  // NOLINT(google-runtime-int)
    const double scale = 0.00958;
    const double exact = static_cast<double>(raw) * scale / gravity * unitsPerG;
    ASSERT_EQ(iioReadingInFixedG(raw, 0, scale), static_cast<int32_t>(std::round(exact))) << raw;
  }
}

}  // namespace
}  // namespace qv::sensor
