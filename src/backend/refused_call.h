// Errors of calls the backend answered with a status outside 200 to 299. The status is
// kept beside the text, so a caller can tell a credential the backend refused from a
// network that is not up yet, whatever the error's text says.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace qv {

// An error with exactly `text` that remembers `status`.
Error refusedCallError(std::string text, int status);
// The status of a refused call anywhere in `err`'s chain; none for transport failures,
// time-outs, unreadable answers and errors of other kinds.
std::optional<int> refusedStatus(const Error& err);
// True when the backend refused the credential itself: a 4xx answer other than 408
// (request time-out) and 429 (too many requests). Retrying cannot help then.
bool isCredentialRefusal(const Error& err);

}  // namespace qv
