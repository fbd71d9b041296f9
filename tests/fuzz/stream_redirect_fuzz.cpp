// The Location of an event stream's redirect, resolved as the stream follows it. A
// redirect from https never leads to anything but https, and no error quotes the query
// of the URL redirected from (it carries the ID token).
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/event_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string location(reinterpret_cast<const char*>(data), size);
  for (const char* from : {"https://quivvel-default-rtdb.firebaseio.com/users/u1.json?auth=tok3n",
                           "http://127.0.0.1:9100/users/u1.json?auth=tok3n"}) {
    qv::Result<std::string> target = qv::eventStreamRedirectTarget(from, location);
    const bool secure = std::string_view(from).starts_with("https:");
    if (target.ok() && secure && !target.value.starts_with("https://")) __builtin_trap();
    const bool markInLocation = location.find("tok3n") != std::string::npos;
    if (!target.ok() && !markInLocation && target.err.text().find("tok3n") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
