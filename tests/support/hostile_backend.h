// Answers a hostile or broken backend gives, for fakeServer: records nested far deeper
// than the database allows, bodies and event-stream lines hundreds of megabytes long,
// and error bodies that would flood the activity log with forged lines. Built lazily:
// the huge ones are streamed by the server, never held whole.
#pragma once

#include <cstddef>
#include <string>

#include "support/fake_server.h"

namespace qv::testing {

// A user record holding `levels` arrays inside one another: {"armed":true,"x":[[...]]}.
std::string deeplyNestedRecord(int levels);
// That record as the answer to a REST read.
fakeResponse deepRecord(int levels);
// That record in a "put" at "/" on an event stream.
fakeResponse deepRecordStream(int levels);

// A 200 answer of `bytes` bytes that starts like a record ({"email":"xxxx...).
fakeResponse hugeBody(size_t bytes);
// An event stream whose first "data:" line never ends.
fakeResponse endlessEventLine();

// The log line an error body tries to forge.
inline constexpr const char* forgedLogLine =
    "2026-01-01T00:00:00Z remote disarm detected; stopping keep-awake";
// A refusal with `status` and a body of about `bytes` bytes made of forged log lines.
fakeResponse floodingError(size_t bytes, int status = 500);

}  // namespace qv::testing
