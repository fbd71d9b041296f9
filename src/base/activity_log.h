// The activity log: one time-stamped line per event in "quivvel.log" under $TMPDIR
// (or /tmp). Any worker may call it at any time; never call it with `mu` held.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace qv {

// Appends "<local RFC 3339 time> <message>\n" with one write, stamped with `clock`'s
// wall time (the machine's without one). Never fails towards the caller: when the file
// cannot be opened, or belongs to another user, "log open failed: ..." goes to stderr.
void appendLogLine(std::string_view message);
void appendLogLine(std::string_view message, const Clock& clock);

// The log file's path for the current environment.
std::string activityLogPath();

// Local time with whole seconds and the zone offset, or Z when the offset is zero:
// 2026-06-22T23:13:10+02:00.
std::string rfc3339Local(WallTime t);

// Lexical path clean-up: one separator between elements, "." removed, ".." resolved.
std::string cleanPath(std::string_view path);

}  // namespace qv
