// The activity log: one time-stamped line per event in "quivvel.log" in a folder of the
// user's own ($XDG_STATE_HOME/quivvel, else ~/.local/state/quivvel; ~/Library/Logs/Quivvel
// on macOS), folder 0700 and file 0600, so that no other local user can read, forge or
// silence it. Any worker may call it at any time; never call it with `mu` held.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace qv {

// Appends "<local RFC 3339 time> <message>\n" with one write, stamped with `clock`'s
// wall time (the machine's without one), creating the folder when missing. Never fails
// towards the caller: when the file cannot be opened, or it or its folder belongs to
// another user, "log open failed: ..." goes to stderr.
void appendLogLine(std::string_view message);
void appendLogLine(std::string_view message, const Clock& clock);

// The log's folder for the current environment (per OS); empty when the user has no home.
std::string activityLogDirectory();
// The log file's path for the current environment.
std::string activityLogPath();

// Local time with whole seconds and the zone offset, or Z when the offset is zero:
// 2026-06-22T23:13:10+02:00.
std::string rfc3339Local(WallTime t);

// Lexical path clean-up: one separator between elements, "." removed, ".." resolved.
std::string cleanPath(std::string_view path);

}  // namespace qv
