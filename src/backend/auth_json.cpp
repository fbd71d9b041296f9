/*
 * Parses Firebase Authentication answers into fbAuthResponse and turns fault bodies into errors.
 * Both token parsers go through parseAuthObject. It checks nesting depth, parses, and reads up to
 * four string members named by a table; parse messages are cut before any quoted input.
 * signInAnswerFault and authRefusalError read bodies through parseJSONWithinDepth. They lower-case
 * the server's message and turn each '_' into a blank.
 */
#include "backend/auth_json.h"

#include <nlohmann/json.hpp>

#include "backend/json_depth.h"
#include "backend/refused_call.h"
#include "base/strings.h"

namespace qv {

namespace {

using json = nlohmann::json;

// The parser's message names the fault and its place but also quotes the text around it
// (after "; last read:", or a number too large after " parsing "), which may be a token.
std::string parseFault(const json::exception& e) {
  // Each marker that is found cuts the message at its start; for example "X; last read: 'tok'"
  // becomes "X".
  std::string what = e.what();
  for (std::string_view quoting : {"; last read:", " parsing '"}) {
    size_t quote = what.find(quoting);
    if (quote != std::string::npos) what.resize(quote);
  }
  return what;
}

// The member names to read, which the sign-in and refresh answers spell differently.
struct memberNames {
  const char* idToken;
  const char* refreshToken;
  const char* localId;
  const char* email;  // nullptr: not read
};

Result<fbAuthResponse> parseAuthObject(std::string_view body, const memberNames& names) {
  // The depth is checked on the raw text before the parser builds anything.
  if (!jsonNestingWithin(body)) return Error::New(tooDeepJSON);
  json j;
  try {
    j = json::parse(body);
  } catch (const json::exception& e) {  // a parse error, or a number beyond a double
    return Error::New(parseFault(e));
  }
  if (!j.is_object()) return Error::New("json: cannot read " + std::string(j.type_name()) + " as an object");
  fbAuthResponse r;
  // A null name, a missing member or a null value leaves `out` as it was; any other non-string
  // type fails and names the member.
  auto read = [&j](const char* name, std::string& out) -> Error {
    if (name == nullptr) return {};
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) {
      return Error::New(std::string("json: cannot read ") + it->type_name() + " into " + name +
                        " of type string");
    }
    out = it->get<std::string>();
    return {};
  };
  // Stops at the first member of the wrong type.
  for (auto [name, out] :
       {std::pair{names.idToken, &r.idToken}, std::pair{names.refreshToken, &r.refreshToken},
        std::pair{names.localId, &r.localId}, std::pair{names.email, &r.email}}) {
    if (Error err = read(name, *out)) return err;
  }
  return r;
}

}  // namespace

Result<fbAuthResponse> parseSignInResponse(std::string_view body) {
  return parseAuthObject(body, {"idToken", "refreshToken", "localId", "email"});
}

Error signInAnswerFault(std::string_view body, const fbAuthResponse& parsed) {
  json j = parseJSONWithinDepth(body);
  if (j.is_object()) {
    auto confirm = j.find("needConfirmation");
    // Only a true boolean counts; false or a non-boolean value falls through to errorMessage.
    if (confirm != j.end() && confirm->is_boolean() && confirm->get<bool>()) {
      return Error::New("this e-mail address already belongs to an account with another sign-in method");
    }
    auto message = j.find("errorMessage");
    if (message != j.end() && message->is_string() && !message->get<std::string>().empty()) {
      std::string text = message->get<std::string>();
      for (char& c : text) {
        if (c == '_') c = ' ';
      }
      // For example "ABC_DEF" becomes "abc def" before logExcerpt.
      return Error::New("sign-in refused: " + logExcerpt(toLowerASCII(text)));
    }
  }
  // Even without a fault message, an answer that lacks either token after trimming fails.
  if (trimmed(parsed.idToken).empty() || trimmed(parsed.refreshToken).empty()) {
    return Error::New("sign-in answer carries no tokens");
  }
  return {};
}

Result<fbAuthResponse> parseRefreshResponse(std::string_view body) {
  // nullptr: the refresh answer's email is not read.
  Result<fbAuthResponse> r = parseAuthObject(body, {"id_token", "refresh_token", "user_id", nullptr});
  if (!r.ok()) return r;
  r.value.idToken = trimmed(r.value.idToken);
  r.value.refreshToken = trimmed(r.value.refreshToken);
  r.value.localId = trimmed(r.value.localId);
  return r;
}

std::string authErrorMessage(std::string_view body) {
  json j = parseJSONWithinDepth(body);
  // A failure at any step, including a body that does not parse, gives an empty string.
  if (!j.is_object()) return {};
  auto err = j.find("error");
  if (err == j.end() || !err->is_object()) return {};
  auto msg = err->find("message");
  if (msg == err->end() || !msg->is_string()) return {};
  return msg->get<std::string>();
}

Error authRefusalError(std::string_view body, int status) {
  std::string message = authErrorMessage(body);
  // The whole body goes to refusedCallError along with the text.
  if (message.empty()) return refusedCallError("auth error " + std::to_string(status), status, body);
  for (char& c : message) {
    if (c == '_') c = ' ';
  }
  return refusedCallError(logExcerpt(toLowerASCII(message)), status, body);
}

}  // namespace qv
