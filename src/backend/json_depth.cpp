/*
 * Parsing is gated on a nesting check, so over-deep text is discarded before any recursive parse.
 */
#include "backend/json_depth.h"

namespace qv {

nlohmann::json parseJSONWithinDepth(std::string_view text, size_t maxDepth) {
  if (!jsonNestingWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace qv
