/*
 * Builds the hostile answers out of fakeResponse fields: nested records go whole into `body`,
 * while the oversized answers set `fill` and `fillBytes`, so the server repeats a short string
 * instead of holding a prebuilt one.
 */
#include "support/hostile_backend.h"

namespace qv::testing {

// Example: levels 3 gives {"armed":true,"x":[[[]]]}.
std::string deeplyNestedRecord(int levels) {
  return R"({"armed":true,"x":)" + std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']') + "}";
}

fakeResponse deepRecord(int levels) { return fakeResponse{.body = deeplyNestedRecord(levels)}; }

fakeResponse deepRecordStream(int levels) {
  return eventStream(sseEvent("put", R"({"path":"/","data":)" + deeplyNestedRecord(levels) + "}"));
}

fakeResponse hugeBody(size_t bytes) {
  // The answer is 10 bytes of head, `bytes` of "x", then 2 bytes of tail, so `bytes` + 12 in all.
  return fakeResponse{.body = R"({"email":")", .fill = "x", .fillBytes = bytes, .tail = "\"}"};
}

fakeResponse endlessEventLine() {
  return fakeResponse{.body = "event: put\ndata: {\"path\":\"/\",\"data\":\"",
                      .contentType = "text/event-stream",
                      .fill = "x",
                      .fillBytes = size_t{1} << 40};
}

fakeResponse floodingError(size_t bytes, int status) {
  return fakeResponse{.status = status,
                      .body = "Internal error",
                      .contentType = "text/plain",
                      .fill = std::string("\n") + forgedLogLine,
                      .fillBytes = bytes};
}

}  // namespace qv::testing
