// Start-up's first step after the command line: make this process the user's only
// Quivvel, or hand over to the one already running.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace qv {

// Takes the single-instance lock in `dir` and keeps it for the life of the process; from
// then on every later start runs `onShowPanel` on a worker. Returns nothing then: this
// process is to run. When another instance holds the lock, asks it to open its panel and
// returns the exit status for this process: 0 once it has, 1 when it could not be reached
// (as when the lock cannot be taken at all), with the reason on `err`.
std::optional<int> becomeOnlyInstance(const std::string& dir, std::function<void()> onShowPanel,
                                      std::ostream& out, std::ostream& err);

}  // namespace qv
