// Errors of calls the backend answered with a status outside 200 to 299. The status and
// the backend's error code are kept beside the text, so a caller can tell a credential
// the backend refused from a wrong setting, a busy service or a network that is not up
// yet, whatever the error's text says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv {

// An error with exactly `text` that remembers `status` and the error code of `body`
// (see refusalCode).
Error refusedCallError(std::string text, int status, std::string_view body = {});
// The status of a refused call anywhere in `err`'s chain; none for transport failures,
// time-outs, unreadable answers and errors of other kinds.
std::optional<int> refusedStatus(const Error& err);
// The backend's error code of a refused call: the upper-case word that leads
// `error.message` ("TOKEN_EXPIRED", "USER_DISABLED : ..."), else `error.status`
// ("UNAUTHENTICATED"), else a string `error` ("invalid_grant", upper-cased). Empty when
// the body carried none.
std::string refusalCode(const Error& err);
// True when the backend refused the credential itself (a 4xx answer whose code is one
// of the documented credential errors: a refresh token that is invalid or expired, a
// user disabled or deleted, an ID token refused): no retry can help, and the stored
// credential must go. A wrong API key, a refused permission, "too many attempts" and
// every answer without such a code are not.
bool isCredentialRefusal(const Error& err);

}  // namespace qv
