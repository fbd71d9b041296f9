// The user record and loginUser's answer as the backend client reads them, and the record
// as the fallback poll turns it into a change set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/remote_changes.h"
#include "backend/user_record_json.h"
#include "sync/rtdb_fallback_poll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)qv::parseLoginUserResponse(body);
  (void)qv::parseAlertState(body);
  if (std::optional<std::string> payload = qv::fallbackPutPayload(body)) {
    (void)qv::rtdbChangeSet("put", *payload);
  }
  return 0;
}
