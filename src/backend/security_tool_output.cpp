/*
 * Reads the `security` tool's output by text search: a case-insensitive substring test for its
 * not-found wording, and removal of its prompts followed by a trim.
 */
#include "backend/security_tool_output.h"

#include "base/strings.h"

namespace qv {

bool securityOutputSaysNotFound(std::string_view output) {
  std::string lower = toLowerASCII(output);
  return lower.find("could not be found") != std::string::npos ||
         lower.find("item not found") != std::string::npos;
}

std::string securityOutputWithoutPrompts(std::string_view output) {
  constexpr std::string_view prompt = "security>";
  std::string out;
  out.reserve(output.size());
  // Each pass keeps the text before the next prompt and drops the prompt, so "security>
  // x\nsecurity> " yields "x".
  for (size_t at = output.find(prompt); at != std::string_view::npos; at = output.find(prompt)) {
    out.append(output.substr(0, at));
    output.remove_prefix(at + prompt.size());
  }
  out.append(output);
  return trimmed(out);
}

}  // namespace qv
