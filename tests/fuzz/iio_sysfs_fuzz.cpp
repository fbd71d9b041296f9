// IIO's sysfs text: a device folder's name, and the raw reading, offset and scale files
// of an axis, turned into a reading as the accelerometer reader does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "accelerometer/iio_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(64);
  const std::string rawText = input.ConsumeRandomLengthString(64);
  const std::string offsetText = input.ConsumeRandomLengthString(64);
  const std::string scaleText = input.ConsumeRemainingBytesAsString();
  (void)qv::sensor::iioDeviceNumber(name);
  auto raw = qv::sensor::sysfsInteger(rawText);
  auto offset = qv::sensor::sysfsDecimal(offsetText);
  auto scale = qv::sensor::sysfsDecimal(scaleText);
  // The reader refuses a scale or offset that is not finite before any reading.
  if (raw && offset && scale && std::isfinite(*offset) && std::isfinite(*scale)) {
    (void)qv::sensor::iioReadingInFixedG(*raw, *offset, *scale);
  }
  return 0;
}
