// A Realtime Database event stream as the listener reads it: the bytes split into lines
// (in pieces of a size the input chooses), the lines into events, each event into the
// change set it makes. Splitting must not change the events.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/remote_changes.h"
#include "backend/event_stream.h"

namespace {

using events = std::vector<std::pair<std::string, std::string>>;

events readInPieces(std::string_view stream, size_t piece) {
  events got;
  qv::lineSplitter lines;
  qv::eventLineReader reader([&got](const std::string& name, const std::string& payload) {
    (void)qv::rtdbChangeSet(name, payload);
    got.emplace_back(name, payload);
  });
  while (!stream.empty()) {
    const std::string_view chunk = stream.substr(0, piece);
    stream.remove_prefix(chunk.size());
    lines.feed(chunk, [&reader](std::string_view line) {
      reader.line(line);
      return true;
    });
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t piece = input.ConsumeIntegralInRange<size_t>(1, 4096);
  const std::string stream = input.ConsumeRemainingBytesAsString();
  if (readInPieces(stream, piece) != readInPieces(stream, stream.size() + 1)) __builtin_trap();
  return 0;
}
