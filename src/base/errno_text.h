// System error numbers as the program's messages word them.
#pragma once

#include <string>

namespace qv {

// The system's text for `err` with its first letter in lower case, the way the rest of
// a message reads: "permission denied".
std::string errnoText(int err);

}  // namespace qv
