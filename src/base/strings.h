// Small text helpers shared by the core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Removes ASCII white space (space, \t, \n, \v, \f, \r) from both ends.
std::string_view trimSpace(std::string_view s);
std::string trimmed(std::string_view s);
// ASCII lower-casing; other bytes are kept.
std::string toLowerASCII(std::string_view s);
// Splits at every occurrence of `sep` (a single byte); "a@@b" gives {"a", "", "b"}.
std::vector<std::string_view> splitAll(std::string_view s, char sep);
bool isValidUTF8(std::string_view s);

}  // namespace qv
