// JSON of the user record and of loginUser's answer: encoding request bodies and reading
// answers by the backend client's rules. Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backend/firebase_client.h"
#include "base/error.h"

namespace qv {

// Compact JSON; invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string encodeJSON(const nlohmann::json& value);

// Reads the first JSON value of `body` (text after it is ignored) into a
// loginUserResponse. Missing or null members keep their zero value; a body that is not
// such a value fails with the parser's own error text.
Result<loginUserResponse> parseLoginUserResponse(std::string_view body);

// Reads the alert members of a whole user record. An empty body or "null" is no record:
// not pending, no set-at time. Fails with "parse alert state: " followed by the parser's
// error on anything that is not a JSON object.
Result<alertState> parseAlertState(std::string_view body);

}  // namespace qv
