// JSON of Firebase Authentication's answers: the sign-in answer (camelCase members), the
// secure-token refresh answer (snake_case members) and the error object. These bodies
// carry tokens, so no error text quotes any part of them. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "backend/firebase_client.h"
#include "base/error.h"

namespace qv {

// Reads `idToken`, `refreshToken`, `localId` and `email` of a JSON object; missing or
// null members stay empty. A body that is not such an object fails with the parser's
// reason, without the text it was reading.
Result<fbAuthResponse> parseSignInResponse(std::string_view body);

// Why a sign-in answer of status 2xx is still no sign-in, or no error: Firebase answers
// 200 with `needConfirmation` or `errorMessage` and no tokens when, for instance, the
// e-mail address belongs to an account of another provider. Call on a body that
// parseSignInResponse read.
Error signInAnswerFault(std::string_view body, const fbAuthResponse& parsed);

// Reads `id_token`, `refresh_token` and `user_id` (each trimmed) into idToken,
// refreshToken and localId. Errors as parseSignInResponse.
Result<fbAuthResponse> parseRefreshResponse(std::string_view body);

// `message` of the member `error`; empty when the body is not such an object.
std::string authErrorMessage(std::string_view body);

// The error for an Identity Toolkit refusal: the message lower-cased with "_" as blanks,
// or "auth error <status>" when there is no message.
Error authRefusalError(std::string_view body, int status);

}  // namespace qv
