// JSON from the network nested deeper than the database allows is refused before it is
// parsed: copying, printing and comparing a parsed value recurse once per level, so a
// record nested thousands of levels deep would overflow the stack.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_nesting.h"

namespace qv {

// The Realtime Database's own nesting limit.
inline constexpr size_t maxJSONDepth = maxJSONNesting;

// The parsed value, or a discarded value (is_discarded()) when `text` is not JSON or
// nests deeper than `maxDepth`. Never throws.
nlohmann::json parseJSONWithinDepth(std::string_view text, size_t maxDepth = maxJSONDepth);

// The error text for a value refused by depth.
inline constexpr const char* tooDeepJSON = jsonTooDeepText.data();

}  // namespace qv
