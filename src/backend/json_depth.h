// JSON from the network nested deeper than the database allows is refused before it is
// parsed: copying, printing and comparing a parsed value recurse once per level, so a
// record nested thousands of levels deep would overflow the stack.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace qv {

// The Realtime Database's own nesting limit.
inline constexpr int maxJSONDepth = 32;

// Whether `text` opens no more than `maxDepth` objects and arrays inside one another
// (brackets inside strings do not count). Says nothing about the text being valid JSON.
bool jsonNestingWithin(std::string_view text, int maxDepth = maxJSONDepth);

// The parsed value, or a discarded value (is_discarded()) when `text` is not JSON or
// nests deeper than `maxDepth`. Never throws.
nlohmann::json parseJSONWithinDepth(std::string_view text, int maxDepth = maxJSONDepth);

// The error text for a value refused by depth.
inline constexpr const char* tooDeepJSON = "json: nested deeper than 32 levels";

}  // namespace qv
