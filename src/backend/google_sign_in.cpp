/*
 * Runs the browser sign-in with Google and the two calls that follow it. signInWithGoogle makes
 * PKCE values and starts a loopback listener on the configured port. It opens the authorization
 * URL and waits for the redirect until the deadline. It then trades the code for a Google ID token
 * through the backend function and hands that token to authCall as signInWithIdp. The same
 * loopback redirect URI goes into all three steps.
 */
#include "backend/google_sign_in.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "backend/auth_json.h"
#include "backend/browser.h"
#include "backend/oauth_loopback.h"
#include "backend/pkce.h"
#include "backend/refused_call.h"
#include "backend/url_text.h"
#include "backend/user_record_json.h"
#include "base/strings.h"

namespace qv {

namespace {

// Both ends count, so 200 and 299 are successes, while 199 and 300 are refusals.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string loopbackRedirectURI(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string googleAuthorizationURL(const backendEndpoints& endpoints, const std::string& redirectURI,
                                   const std::string& codeChallenge, const std::string& state) {
  // A std::map keeps its names sorted, so the query always runs from client_id to state whatever
  // order they are written here.
  const std::map<std::string, std::string> params = {
      {"client_id", endpoints.googleClientID},
      {"code_challenge", codeChallenge},
      {"code_challenge_method", "S256"},
      {"redirect_uri", redirectURI},
      {"response_type", "code"},
      {"scope", "openid email profile"},
      {"state", state},
  };
  std::string url = endpoints.googleAuthURL + "?";
  // The flag keeps '&' off the first pair, giving
  // "<googleAuthURL>?client_id=X&code_challenge=Y&...".
  bool first = true;
  for (const auto& [name, value] : params) {  // a map iterates in name order
    if (!first) url += '&';
    first = false;
    url += queryEscape(name) + "=" + queryEscape(value);
  }
  return url;
}

Result<fbAuthResponse> firebaseClient::signInWithGoogle() {
  Result<pkceValues> pkce = newPKCEValues();
  if (!pkce.ok()) return pkce.err;

  // The port is read once, so the listener and every redirect URI built below agree even if
  // signInOptions changes meanwhile.
  const int port = signInOptions.loopbackPort;
  Result<std::unique_ptr<oauthLoopbackReceiver>> receiver =
      oauthLoopbackReceiver::start(port, pkce.value.state);
  if (!receiver.ok()) return Error::Wrap("start listener on port " + std::to_string(port), receiver.err);
  // The deadline is taken on clock_ after the listener is up, so a test's fake clock controls the
  // wait.
  const MonoTime deadline = clock_->monotonic() + signInOptions.deadline;

  // Every way out from here shuts the listener down before returning.
  std::optional<oauthRedirect> outcome;
  {
    // Moving the listener into a pointer local to this block means it is also destroyed when the
    // browser fails to open and the call returns early.
    std::unique_ptr<oauthLoopbackReceiver> listener = std::move(receiver.value);
    const std::string url = googleAuthorizationURL(endpoints_, loopbackRedirectURI(port),
                                                   pkce.value.codeChallenge, pkce.value.state);
    if (Error err = openInBrowser(url)) return Error::Wrap("open browser", err);
    // An empty result means the deadline passed. Otherwise the redirect carries either a code or
    // an error, which is returned as it stands.
    outcome = listener->waitUntil(*clock_, deadline);
    listener->shutdown();
  }
  if (!outcome) return Error::New("timed out waiting for Google sign-in");
  if (outcome->err) return outcome->err;

  Result<std::string> googleIDToken =
      exchangeGoogleAuthCode(outcome->code, pkce.value.codeVerifier, loopbackRedirectURI(port));
  if (!googleIDToken.ok()) return Error::Wrap("google oauth exchange", googleIDToken.err);

  // The Google ID token travels form-encoded inside postBody. requestUri repeats the loopback URI
  // used above.
  const nlohmann::json payload = {
      {"postBody", "id_token=" + googleIDToken.value + "&providerId=google.com"},
      {"requestUri", loopbackRedirectURI(port)},
      {"returnIdpCredential", true},
      {"returnSecureToken", true},
  };
  return authCall("signInWithIdp", payload);
}

Result<std::string> firebaseClient::exchangeGoogleAuthCode(const std::string& code,
                                                           const std::string& codeVerifier,
                                                           const std::string& redirectURI) {
  // Every input is trimmed. The call goes to the loginUser function's URL, and "operation" names
  // the job it must do.
  const nlohmann::json body = {
      {"operation", "exchangeGoogleAuthCode"},
      {"code", trimmed(code)},
      {"codeVerifier", trimmed(codeVerifier)},
      {"redirectURI", trimmed(redirectURI)},
  };
  Result<httpRequest> req = newHTTPRequest("POST", endpoints_.loginUserURL, encodeJSON(body));
  if (!req.ok()) return req.err;
  req.value.setHeader("Content-Type", "application/json");
  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return resp.err;
  if (!isSuccess(resp.value.status)) {
    // The status is kept for refusedStatus, and only an excerpt of the body enters the text.
    return refusedCallError("oauth exchange failed: " + logExcerpt(resp.value.body), resp.value.status);
  }
  Result<fbAuthResponse> parsed = parseSignInResponse(resp.value.body);
  if (!parsed.ok()) return Error::Wrap("parse oauth exchange response", parsed.err);
  // Only the ID token of the parsed answer is used. A token made only of whitespace counts as
  // empty.
  std::string idToken = trimmed(parsed.value.idToken);
  if (idToken.empty()) return Error::New("oauth exchange returned empty idToken");
  return idToken;
}

Result<fbAuthResponse> firebaseClient::authCall(const std::string& operation, const nlohmann::json& payload) {
  // The operation text is appended to identityToolkitURL, for example "signInWithIdp". The API key
  // is escaped as a query value.
  Result<httpRequest> req = newHTTPRequest(
      "POST", endpoints_.identityToolkitURL + operation + "?key=" + queryEscape(endpoints_.firebaseAPIKey),
      encodeJSON(payload));
  if (!req.ok()) return req.err;
  req.value.setHeader("Content-Type", "application/json");
  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return resp.err;
  if (!isSuccess(resp.value.status)) return authRefusalError(resp.value.body, resp.value.status);
  Result<fbAuthResponse> parsed = parseSignInResponse(resp.value.body);
  if (!parsed.ok()) return parsed;
  // A 2xx answer can still fail here when it lacks tokens or asks for confirmation.
  if (Error err = signInAnswerFault(resp.value.body, parsed.value)) return err;
  return parsed;
}

}  // namespace qv
