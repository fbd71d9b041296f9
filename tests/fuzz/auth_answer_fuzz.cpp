// Firebase Authentication's answers: the sign-in and token-refresh bodies and the error
// object of a refusal. The bodies carry tokens: no parse error may quote them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/auth_json.h"

namespace {

// The seeds' tokens all hold this.
constexpr std::string_view tokenMark = "tok3n";

void mustNotQuoteTokens(const qv::Error& err) {
  if (err && err.text().find(tokenMark) != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  mustNotQuoteTokens(qv::parseSignInResponse(body).err);
  mustNotQuoteTokens(qv::parseRefreshResponse(body).err);
  (void)qv::authRefusalError(body, 400);
  return 0;
}
