// TEMPORARY stand-in until the real token refresh lands: the same exchange with the
// secure-token endpoint, without the keychain fallback or the periodic loop.
#include <nlohmann/json.hpp>

#include "app/tokens.h"
#include "backend/url_text.h"
#include "base/strings.h"

namespace qv {

Error refreshSessionToken(appState& state, firebaseClient& client) {
  // Held for the whole exchange, so refreshes run one after another.
  MutexLock refreshing(state.refreshMu);
  std::string refreshToken;
  uint64_t generation = 0;
  {
    // mu is held only to copy the token and generation; the network call below runs without it.
    MutexLock lock(state.mu);
    if (state.idToken.empty() || state.uid.empty()) return Error::New("not signed in");
    refreshToken = trimmed(state.refreshToken);
    // Compared again before storing, to notice a sign-out or new sign-in during the request.
    generation = state.sessionGeneration;
  }
  if (refreshToken.empty()) return Error::New("missing refresh token");

  const backendEndpoints& ep = client.endpoints();
  // The API key goes in the query and the refresh token in a form-encoded body, each escaped.
  Result<httpRequest> req =
      newHTTPRequest("POST", ep.secureTokenURL + "?key=" + queryEscape(ep.firebaseAPIKey),
                     "grant_type=refresh_token&refresh_token=" + queryEscape(refreshToken));
  if (!req.ok()) return req.err;
  req.value.setHeader("Content-Type", "application/x-www-form-urlencoded");
  Result<httpResponse> resp = client.http.send(req.value);
  if (!resp.ok()) return resp.err;
  if (resp.value.status < 200 || resp.value.status > 299) {
    return Error::New("refresh token failed: status=" + std::to_string(resp.value.status) +
                      " body=" + resp.value.body);
  }
  // Parses without exceptions: text that is not JSON gives a discarded value, which is_object
  // rejects.
  nlohmann::json body = nlohmann::json::parse(resp.value.body, nullptr, false);
  if (!body.is_object()) return Error::New("parse refresh response: not a JSON object");
  // A missing or non-string member reads as an empty string.
  auto text = [&body](const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string idToken = text("id_token");
  if (idToken.empty()) return Error::New("refresh response missing id token");
  std::string newRefresh = trimmed(text("refresh_token"));

  // Retaken to store the result; a changed generation means the session ended mid-request, so
  // nothing is stored.
  MutexLock lock(state.mu);
  if (state.sessionGeneration != generation) return Error::New("not signed in");
  state.idToken = idToken;
  // An empty refresh_token in the answer keeps the current one.
  if (!newRefresh.empty()) state.refreshToken = newRefresh;
  return {};
}

}  // namespace qv
