// What a later start sends the running instance over its socket, read a byte at a time
// as the server reads it; the line never grows past its limit.
#include <cstddef>
#include <cstdint>

#include "host/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::instanceTalkLine line;
  for (size_t i = 0; i < size && line.add(static_cast<char>(data[i])); ++i) {
  }
  if (line.text().size() > qv::instanceTalkLine::maxBytes) __builtin_trap();
  (void)qv::isShowPanelRequest(line.text());
  return 0;
}
