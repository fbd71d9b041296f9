// Reading the text of IIO's sysfs files: the numbers in attribute files and the device
// folders' names, and converting a raw reading to the ring's unit. Built on every OS so
// it is tested and fuzzed everywhere. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::sensor {

// The number an attribute file holds: one decimal number with optional white space
// around it, read without the locale (a GUI toolkit may set one with a decimal comma).
// None for anything else.
std::optional<double> sysfsDecimal(std::string_view text);
std::optional<long long> sysfsInteger(
    std::string_view text);  // NOLINT(google-runtime-int): the kernel's width

// "iio:device12" -> 12; none for any other name.
std::optional<int> iioDeviceNumber(std::string_view name);

// A raw axis reading with the device's offset and scale (to m/s²) in 1/65536 g, rounded
// and held to the 32 bits of a ring slot; none when it is not a finite number.
std::optional<int32_t> iioReadingInFixedG(long long raw, double offset,
                                          double scale);  // NOLINT(google-runtime-int)

}  // namespace qv::sensor
