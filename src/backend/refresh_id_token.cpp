/*
 * Trades a refresh token for a new ID token by posting a URL-encoded form to the secure-token
 * endpoint. Any non-2xx answer becomes a refused-call error that keeps its status and the body's
 * error code.
 */
#include <string>

#include "backend/auth_json.h"
#include "backend/firebase_client.h"
#include "backend/refused_call.h"
#include "backend/url_text.h"
#include "base/strings.h"

namespace qv {

Result<fbAuthResponse> firebaseClient::refreshIDToken(const std::string& refreshToken) {
  // The token travels in the body, never in the URL, so transport errors cannot quote it.
  std::string form = "grant_type=refresh_token&refresh_token=" + queryEscape(trimmed(refreshToken));
  Result<httpRequest> req = newHTTPRequest(
      "POST", endpoints_.secureTokenURL + "?key=" + queryEscape(endpoints_.firebaseAPIKey), std::move(form));
  if (!req.ok()) return req.err;
  req.value.setHeader("Content-Type", "application/x-www-form-urlencoded");

  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return resp.err;
  const int status = resp.value.status;
  // Kept as a refused-call error so that isCredentialRefusal can later tell whether the stored
  // token must be dropped.
  if (status < 200 || status > 299) {
    return refusedCallError(
        "refresh token failed: status=" + std::to_string(status) + " body=" + logExcerpt(resp.value.body),
        status, resp.value.body);
  }
  Result<fbAuthResponse> parsed = parseRefreshResponse(resp.value.body);
  if (!parsed.ok()) return Error::Wrap("parse refresh response", parsed.err);
  // A 2xx answer that parses but carries no ID token still fails.
  if (parsed.value.idToken.empty()) return Error::New("refresh response missing id token");
  return parsed;
}

}  // namespace qv
