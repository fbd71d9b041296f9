// Release versions as an appcast and the build give them ("1.10", "2.0.1", "2.1-beta.2"),
// and their order. Plain values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv {

// A parsed version: dot-separated release numbers, then an optional pre-release part
// after a hyphen. Numbers keep their digits (no leading zeros) so any length compares.
struct appVersion {
  std::vector<std::string> numbers;
  std::vector<std::string> preRelease;  // empty for a release
};

// Accepts digits separated by single dots, optionally followed by "-" and dot-separated
// identifiers of letters, digits and hyphens; white space around it is ignored. Anything
// else ("", "1..2", "v2", "1.x", "1.2-") is an error naming the text.
Result<appVersion> parseAppVersion(std::string_view text);

// Negative, zero or positive as a is older than, the same as or newer than b. Missing
// trailing numbers count as 0 ("1.2" equals "1.2.0"); a pre-release comes before its
// release; pre-release identifiers compare numerically when both are numbers, else as
// text, and a numeric one comes first.
int compareAppVersions(const appVersion& a, const appVersion& b);

}  // namespace qv
