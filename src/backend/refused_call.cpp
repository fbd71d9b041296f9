#include "backend/refused_call.h"

#include <charconv>
#include <string_view>

namespace qv {

namespace {

constexpr std::string_view statusPrefix = "http status ";

}  // namespace

Error refusedCallError(std::string text, int status) {
  return Error::WithCause(std::move(text), Error::New(std::string(statusPrefix) + std::to_string(status)));
}

std::optional<int> refusedStatus(const Error& err) {
  if (!err) return std::nullopt;
  const std::string& root = err.root().text();
  if (!root.starts_with(statusPrefix)) return std::nullopt;
  int status = 0;
  const char* first = root.data() + statusPrefix.size();
  const char* last = root.data() + root.size();
  auto [end, ec] = std::from_chars(first, last, status);
  if (ec != std::errc() || end != last) return std::nullopt;
  return status;
}

bool isCredentialRefusal(const Error& err) {
  std::optional<int> status = refusedStatus(err);
  return status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429;
}

}  // namespace qv
