#include "backend/refused_call.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "backend/json_depth.h"
#include "base/strings.h"

namespace qv {

namespace {

constexpr std::string_view statusPrefix = "http status ";

// Codes with which Firebase Authentication, the token service and the login function
// refuse the credential itself.
constexpr std::array<std::string_view, 9> credentialCodes = {
    "INVALID_REFRESH_TOKEN",          "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND",  "INVALID_ID_TOKEN",
    "CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "USER_DELETED",  "INVALID_GRANT", "UNAUTHENTICATED",
};

bool isCodeChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The upper-case word that a message like "TOKEN_EXPIRED" or "USER_DISABLED : detail"
// starts with; empty for prose ("API key not valid. ...").
std::string leadingCode(const std::string& message) {
  size_t end = 0;
  while (end < message.size() && isCodeChar(message[end])) ++end;
  if (end < 2) return {};
  std::string_view rest = trimSpace(std::string_view(message).substr(end));
  if (!rest.empty() && rest.front() != ':') return {};
  return message.substr(0, end);
}

std::string codeOfBody(std::string_view body) {
  if (body.empty()) return {};
  // Looked up with contains/at rather than iterators: GCC's optimiser reads the library's
  // iterators as a possible null dereference.
  const nlohmann::json j = parseJSONWithinDepth(body);
  if (!j.is_object() || !j.contains("error")) return {};
  const nlohmann::json& err = j.at("error");
  if (err.is_string()) {
    std::string code = err.get<std::string>();
    for (char& c : code) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return std::all_of(code.begin(), code.end(), isCodeChar) ? code : std::string();
  }
  if (!err.is_object()) return {};
  if (err.contains("message") && err.at("message").is_string()) {
    if (std::string code = leadingCode(err.at("message").get<std::string>()); !code.empty()) return code;
  }
  if (err.contains("status") && err.at("status").is_string()) {
    return leadingCode(err.at("status").get<std::string>());
  }
  return {};
}

}  // namespace

Error refusedCallError(std::string text, int status, std::string_view body) {
  std::string root = std::string(statusPrefix) + std::to_string(status);
  if (std::string code = codeOfBody(body); !code.empty()) root += " " + code;
  return Error::WithCause(std::move(text), Error::New(std::move(root)));
}

std::optional<int> refusedStatus(const Error& err) {
  if (!err) return std::nullopt;
  const std::string& root = err.root().text();
  if (!root.starts_with(statusPrefix)) return std::nullopt;
  int status = 0;
  const char* first = root.data() + statusPrefix.size();
  const char* last = root.data() + root.size();
  auto [end, ec] = std::from_chars(first, last, status);
  if (ec != std::errc() || (end != last && *end != ' ')) return std::nullopt;
  return status;
}

std::string refusalCode(const Error& err) {
  if (!refusedStatus(err)) return {};
  const std::string& root = err.root().text();
  size_t space = root.find(' ', statusPrefix.size());
  return space == std::string::npos ? std::string() : root.substr(space + 1);
}

bool isCredentialRefusal(const Error& err) {
  std::optional<int> status = refusedStatus(err);
  // Time-outs and rate limits say nothing about the credential, whatever the body says.
  if (!status || *status < 400 || *status > 499 || *status == 408 || *status == 429) return false;
  const std::string code = refusalCode(err);
  return std::find(credentialCodes.begin(), credentialCodes.end(), code) != credentialCodes.end();
}

}  // namespace qv
