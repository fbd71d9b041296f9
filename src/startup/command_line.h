// The command line: Quivvel runs with no arguments; `--help` and `--version` answer and
// exit, and anything else is a usage error.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace qv {

// Exit status for a command line that cannot be understood.
inline constexpr int usageExitStatus = 2;

// Answers `--help` (to `out`) and `--version` (to `out`) with status 0, and anything it
// does not know with a short usage on `err` and status 2. Returns nothing when the
// application is to run. `args` excludes the program name.
std::optional<int> answerCommandLine(std::span<const std::string_view> args, std::ostream& out,
                                     std::ostream& err);

}  // namespace qv
