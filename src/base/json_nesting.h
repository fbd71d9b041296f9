// A bound on how deeply JSON from outside may nest. The JSON library reads any depth, but
// copying, comparing or printing a value recurses once per level, so a body of a few
// hundred kilobytes of brackets overflows the stack. Every reader of outside JSON asks
// this first. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

// Deeper than any record, answer or event of ours (they nest three levels at most).
inline constexpr size_t maxJSONNesting = 32;

// True when no array or object in `text` opens more than `maxDepth` levels deep; brackets
// inside strings do not count. Text that is not JSON may pass: the parser refuses it.
bool jsonNestingWithin(std::string_view text, size_t maxDepth = maxJSONNesting);

// The error text for a body refused for its depth.
inline constexpr std::string_view jsonTooDeepText = "json: nested deeper than 32 levels";

}  // namespace qv
