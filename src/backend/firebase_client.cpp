/*
 * Makes the backend calls: user-record reads and writes in the Realtime Database, a multi-path
 * heartbeat, the login call and event streams. Most record calls go through userRecordCall. It
 * builds the URL with userRecordURL, sends on `http`, and wraps each failure with the call's
 * callTexts, using a separate prefix for build, transport and refusal. Streams use `httpSSE`,
 * which has a zero request timeout and an idle timeout. Wall times come from the injected clock.
 */
#include "backend/firebase_client.h"

#include <quivvel/build_settings.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "backend/refused_call.h"
#include "backend/url_text.h"
#include "backend/user_record_json.h"
#include "base/strings.h"

namespace qv {

// The three error shapes of one call: request not built, not sent or timed out, refused.
struct firebaseClient::callTexts {
  // Prefix used when the URL or request cannot be built.
  const char* create;
  // Prefix wrapped around the send error.
  const char* transport;
  // Start of the refusal text, followed by the status and an excerpt of the body.
  const char* refused;
};

namespace {

using callTexts = firebaseClient::callTexts;

constexpr callTexts setArmedTexts{"create set-armed request", "set armed", "set armed failed"};
constexpr callTexts setAlertPendingTexts{"create set-alert-pending request", "set alert pending",
                                         "set alert pending failed"};
constexpr callTexts disarmTexts{"create disarm request", "disarm", "disarm failed"};
constexpr callTexts setLastTamperTexts{"create set-last-tamper request", "set last tamper",
                                       "set last tamper failed"};
constexpr callTexts patchUserSettingsTexts{"create patch-user-settings request", "patch user settings",
                                           "patch user settings failed"};
constexpr callTexts getUserStateTexts{"create get-user-state request", "get user state",
                                      "get user state failed"};
constexpr callTexts getAlertStateTexts{"create get-alert-state request", "get alert state",
                                       "get alert state failed"};

constexpr callTexts writeHeartbeatTexts{"create heartbeat request", "write heartbeat",
                                        "write heartbeat failed"};

// Any 2xx status counts as success.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

backendEndpoints backendEndpoints::fromSettings() {
  return {
      .rtdbBaseURL = settings::rtdbBaseURL,
      .loginUserURL = settings::loginUserURL,
      .identityToolkitURL = settings::identityToolkitURL,
      .secureTokenURL = settings::secureTokenURL,
      .googleAuthURL = settings::googleAuthURL,
      .firebaseAPIKey = settings::firebaseAPIKey,
      .googleClientID = settings::googleClientID,
  };
}

// Defaults to the build-setting endpoints, backendRequestTimeout and the system clock.
firebaseClient::firebaseClient()
    : firebaseClient(backendEndpoints::fromSettings(), backendRequestTimeout, systemClock()) {}

// http uses requestTimeout; httpSSE gets a zero request timeout and eventStreamIdleTimeout as its
// idle limit.
firebaseClient::firebaseClient(backendEndpoints endpoints, std::chrono::milliseconds requestTimeout,
                               Clock& clock)
    : http(requestTimeout),
      httpSSE(std::chrono::milliseconds::zero(), httpLimits{.idleTimeout = eventStreamIdleTimeout}),
      endpoints_(std::move(endpoints)),
      clock_(&clock) {}

Result<std::string> firebaseClient::userRecordURL(const std::string& idToken, const std::string& uid,
                                                  std::string_view member) const {
  // The uid comes from the network: it must not be able to point the request elsewhere.
  if (!isSafePathSegment(uid)) return Error::New("invalid uid");
  std::string url = endpoints_.rtdbBaseURL + "/users/" + pathSegmentEscape(uid);
  if (!member.empty()) {
    url += '/';
    url += member;
  }
  url += ".json?auth=";
  url += queryEscape(idToken);
  return url;
}

Result<httpResponse> firebaseClient::userRecordCall(const callTexts& texts, const char* method,
                                                    const std::string& idToken, const std::string& uid,
                                                    std::string_view member, const nlohmann::json* body) {
  Result<std::string> url = userRecordURL(idToken, uid, member);
  if (!url.ok()) return Error::Wrap(texts.create, url.err);
  // A null body sends an empty body, without Content-Type.
  Result<httpRequest> req = newHTTPRequest(method, std::move(url.value), body ? encodeJSON(*body) : "");
  if (!req.ok()) return Error::Wrap(texts.create, req.err);
  if (body != nullptr) req.value.setHeader("Content-Type", "application/json");

  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return Error::Wrap(texts.transport, resp.err);
  // The refusal carries a body excerpt in its text and the whole body separately.
  if (!isSuccess(resp.value.status)) {
    return refusedCallError(std::string(texts.refused) + ": status=" + std::to_string(resp.value.status) +
                                " body=" + logExcerpt(resp.value.body),
                            resp.value.status, resp.value.body);
  }
  return resp;
}

Error firebaseClient::setArmed(const std::string& idToken, const std::string& uid, bool armed) {
  // A bare JSON boolean, written with PUT onto the armed member alone.
  const nlohmann::json body = armed;
  return userRecordCall(setArmedTexts, "PUT", idToken, uid, "armed", &body).err;
}

Error firebaseClient::setAlertPending(const std::string& idToken, const std::string& uid, bool pending) {
  // Clearing sends 0 as the set time; setting sends the clock's wall time in milliseconds since
  // the epoch.
  int64_t setAt = 0;
  if (pending) {
    setAt = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
  }
  const nlohmann::json body = {{"alertPending", pending}, {"alertPendingSetAt", setAt}};
  return userRecordCall(setAlertPendingTexts, "PATCH", idToken, uid, {}, &body).err;
}

Error firebaseClient::disarm(const std::string& idToken, const std::string& uid) {
  // The tamper event belonged to the alarm this ends; the companion shows it with the alert.
  const nlohmann::json body = {
      {"armed", false}, {"alertPending", false}, {"alertPendingSetAt", 0}, {"lastTamper", nullptr}};
  // One PATCH clears armed, the pending alert and lastTamper together, with lastTamper sent as
  // null.
  return userRecordCall(disarmTexts, "PATCH", idToken, uid, {}, &body).err;
}

Error firebaseClient::setLastTamper(const std::string& idToken, const std::string& uid, std::string_view kind,
                                    WallTime at) {
  // The tamper time is sent in milliseconds since the epoch.
  const int64_t atMillis =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const nlohmann::json body = {{"lastTamper", {{"kind", kind}, {"at", atMillis}}}};
  return userRecordCall(setLastTamperTexts, "PATCH", idToken, uid, {}, &body).err;
}

Error firebaseClient::patchUserSettings(const std::string& idToken, const std::string& uid,
                                        const nlohmann::json& members) {
  // A PATCH merges the members of an object; anything else is a caller error.
  if (!members.is_object()) {
    // Uses the build prefix, since nothing was sent.
    return Error::Wrap(patchUserSettingsTexts.create, Error::New("settings must be a JSON object"));
  }
  return userRecordCall(patchUserSettingsTexts, "PATCH", idToken, uid, {}, &members).err;
}

Result<std::string> firebaseClient::getUserState(const std::string& idToken, const std::string& uid) {
  Result<httpResponse> resp = userRecordCall(getUserStateTexts, "GET", idToken, uid, {}, nullptr);
  if (!resp.ok()) return resp.err;
  // Returns the raw body; parsing is left to the caller.
  return std::move(resp.value.body);
}

Result<alertState> firebaseClient::getAlertState(const std::string& idToken, const std::string& uid) {
  Result<httpResponse> resp = userRecordCall(getAlertStateTexts, "GET", idToken, uid, {}, nullptr);
  if (!resp.ok()) return resp.err;
  // A parse failure of the body becomes this call's error.
  return parseAlertState(resp.value.body);
}

Error firebaseClient::writeHeartbeat(const std::string& idToken, const std::string& uid) {
  // The uid becomes part of the member paths too: it must name one key and nothing more.
  if (!isSafePathSegment(uid)) return Error::Wrap(writeHeartbeatTexts.create, Error::New("invalid uid"));
  // The database's server-value placeholder, which asks it to write its own timestamp.
  const nlohmann::json serverTime = {{".sv", "timestamp"}};
  // For example, uid "u1" gives the paths "users/u1/heartbeatAt", "users/u1/guardSilentSince"
  // (removed by null) and "guards/u1".
  const nlohmann::json body = {{"users/" + uid + "/heartbeatAt", serverTime},
                               {"users/" + uid + "/guardSilentSince", nullptr},
                               {"guards/" + uid, serverTime}};
  // A PATCH at the root writes all three paths in one request.
  std::string url = endpoints_.rtdbBaseURL + "/.json?auth=" + queryEscape(idToken);
  Result<httpRequest> req = newHTTPRequest("PATCH", std::move(url), encodeJSON(body));
  if (!req.ok()) return Error::Wrap(writeHeartbeatTexts.create, req.err);
  req.value.setHeader("Content-Type", "application/json");
  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return Error::Wrap(writeHeartbeatTexts.transport, resp.err);
  if (!isSuccess(resp.value.status)) {
    return refusedCallError(std::string(writeHeartbeatTexts.refused) +
                                ": status=" + std::to_string(resp.value.status) + " body=" + resp.value.body,
                            resp.value.status);
  }
  return Error();
}

eventStreamEnd firebaseClient::readStream(httpRequest req, const eventLineReader::eventHandler& onEvent,
                                          const std::function<bool()>& keepOpen, Wakeup* recheck) {
  // Streams use httpSSE rather than http.
  return readEventStream(httpSSE, std::move(req), onEvent, keepOpen, recheck);
}

Result<loginUserResponse> firebaseClient::loginUser(const std::string& idToken, const std::string& deviceID,
                                                    const std::string& deviceName) {
  // The device id and name are trimmed before sending.
  const nlohmann::json body = {{"deviceId", trimmed(deviceID)}, {"deviceName", trimmed(deviceName)}};
  Result<httpRequest> req = newHTTPRequest("POST", endpoints_.loginUserURL, encodeJSON(body));
  if (!req.ok()) return Error::Wrap("create login request", req.err);
  // This call passes the ID token as a Bearer header rather than in the query.
  req.value.setHeader("Authorization", "Bearer " + idToken);
  req.value.setHeader("Content-Type", "application/json");

  Result<httpResponse> resp = http.send(req.value);
  if (!resp.ok()) return Error::Wrap("login user", resp.err);
  if (!isSuccess(resp.value.status))
    return refusedCallError("login failed: " + logExcerpt(resp.value.body), resp.value.status,
                            resp.value.body);
  // A 2xx body goes to parseLoginUserResponse, and its error is returned as it is.
  return parseLoginUserResponse(resp.value.body);
}

}  // namespace qv
