// firebaseClient: the backend client, built once at start and shared by every worker.
// Thread-safe: every call may run on several workers at once; no call touches appState
// (callers take a snapshot of the session first, and the compiler refuses a call made
// with the state locked). No error text ever carries the ID token.
//
// The user record calls (setArmed to getAlertState) share one shape of failure: a uid
// that could change the path fails before anything is sent ("create ... request:
// invalid uid"); no answer fails with the call's name wrapping the transport's error
// ("set armed: ..."); an answer outside 200 to 299 is a refusal, "<call> failed:
// status=N body=B", from which refusedStatus (backend/refused_call.h) gives N.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/event_stream.h"
#include "backend/http_client.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// What loginUser answers; members missing from the answer read as false, 0 or "".
struct loginUserResponse {
  std::string uid;
  std::string email;
  bool armed = false;
  bool autoArmOnLock = false;
  int64_t notificationDelaySeconds = 0;
  std::string sensitivity;
  std::string notificationSound;
  std::string activeMacDeviceId;
  std::string activeMacDeviceName;
};

// What Firebase Authentication answers for a sign-in or a token refresh, and what the
// whole Google sign-in flow returns. A refresh leaves `email` empty.
struct fbAuthResponse {
  std::string idToken;
  std::string refreshToken;
  std::string localId;
  std::string email;
};

// How the Google sign-in flow listens for the browser's redirect. The port is part of
// the redirect URI registered with Google; tests pick their own.
struct googleSignInOptions {
  int loopbackPort = 9004;
  std::chrono::seconds deadline{180};
};

// The alert members of the user record.
struct alertState {
  bool pending = false;
  std::optional<WallTime> setAt;  // none when unset, 0, negative or not a number
};

// Where the backend lives and the keys it wants; the build-time settings unless a test
// supplies its own. Plain value.
struct backendEndpoints {
  std::string rtdbBaseURL;
  std::string loginUserURL;
  std::string identityToolkitURL;
  std::string secureTokenURL;
  std::string googleAuthURL;
  std::string firebaseAPIKey;
  std::string googleClientID;

  static backendEndpoints fromSettings();
};

inline constexpr std::chrono::milliseconds backendRequestTimeout{15000};
// The database sends a keep-alive on an open stream every 30 s: a stream silent for
// three of those periods is dead.
inline constexpr std::chrono::seconds eventStreamIdleTimeout{90};

class firebaseClient {
 public:
  // The build-time endpoints, the 15 s request time-out and the system clock.
  firebaseClient();
  // Tests: their own endpoints, a short time-out and a fake clock (for alertPendingSetAt).
  firebaseClient(backendEndpoints endpoints, std::chrono::milliseconds requestTimeout, Clock& clock);
  firebaseClient(const firebaseClient&) = delete;
  firebaseClient& operator=(const firebaseClient&) = delete;

  // POSTs {"deviceId", "deviceName"} (both trimmed) to the loginUser function with the
  // ID token as its Bearer credential; the function makes this device the session's
  // holder. Success: the answer read as a loginUserResponse. A refusal reads "login
  // failed: B" (the body) and keeps its status for refusedStatus; no answer fails with
  // "login user: ..."; an answer that is not JSON fails with the parser's text.
  Result<loginUserResponse> loginUser(const std::string& idToken, const std::string& deviceID,
                                      const std::string& deviceName) EXCLUDES(stateLockHeld);
  // PUTs `armed` at /users/<uid>/armed; nothing else of the record changes.
  Error setArmed(const std::string& idToken, const std::string& uid, bool armed) EXCLUDES(stateLockHeld);
  // PATCHes alertPending and alertPendingSetAt: the clock's wall time in milliseconds when
  // pending, 0 when not.
  Error setAlertPending(const std::string& idToken, const std::string& uid, bool pending)
      EXCLUDES(stateLockHeld);
  // PATCHes armed false, alertPending false, alertPendingSetAt 0 and lastTamper null in one
  // request, so the record is never disarmed with an alert or its tamper event left.
  Error disarm(const std::string& idToken, const std::string& uid) EXCLUDES(stateLockHeld);
  // PATCHes lastTamper: {kind, at}, `at` in milliseconds since the Unix epoch. Errors read
  // "set last tamper: ..." or "set last tamper failed: status=N body=...".
  Error setLastTamper(const std::string& idToken, const std::string& uid, std::string_view kind, WallTime at)
      EXCLUDES(stateLockHeld);
  // PATCHes the given members; `members` must be a JSON object, or the call fails with
  // "create patch-user-settings request: settings must be a JSON object" unsent.
  Error patchUserSettings(const std::string& idToken, const std::string& uid, const nlohmann::json& members)
      EXCLUDES(stateLockHeld);
  // GETs the whole record; writes nothing. Success: the body as sent ("null" when there is
  // no record).
  Result<std::string> getUserState(const std::string& idToken, const std::string& uid)
      EXCLUDES(stateLockHeld);
  // GETs the whole record and reads its alert members (parseAlertState); writes nothing.
  Result<alertState> getAlertState(const std::string& idToken, const std::string& uid)
      EXCLUDES(stateLockHeld);
  // An armed guard's sign of life, one PATCH at the database's root: the server's time
  // into "users/<uid>/heartbeatAt" and into the index "guards/<uid>" that the backend's
  // silence scan ranges over, and the backend's "guardSilentSince" mark removed.
  Error writeHeartbeat(const std::string& idToken, const std::string& uid) EXCLUDES(stateLockHeld);

  // A new ID token for a refresh token (the secure-token call, the token in the form body,
  // never in the URL); writes nothing. Success: the new ID token, and a new refresh token
  // when Firebase rotated it. Refusals read "refresh token failed: status=N body=...", and
  // refusedStatus gives N; an answer without an ID token fails with "refresh response
  // missing id token".
  Result<fbAuthResponse> refreshIDToken(const std::string& refreshToken) EXCLUDES(stateLockHeld);

  // The whole browser sign-in: PKCE, the loopback listener, the browser, the code
  // exchange and signInWithIdp. Blocks until the browser comes back or the deadline
  // passes (on clock()). A second call while one waits fails on the taken port.
  Result<fbAuthResponse> signInWithGoogle() EXCLUDES(stateLockHeld);
  // Trades an authorization code for a Google ID token through the backend function;
  // writes nothing in the user record.
  Result<std::string> exchangeGoogleAuthCode(const std::string& code, const std::string& codeVerifier,
                                             const std::string& redirectURI) EXCLUDES(stateLockHeld);
  // One Identity Toolkit sign-in call, `operation` being the text after "accounts:". A 2xx
  // answer without both tokens, or one asking for confirmation, is a failure.
  Result<fbAuthResponse> authCall(const std::string& operation, const nlohmann::json& payload)
      EXCLUDES(stateLockHeld);

  // Set before the first sign-in; read by signInWithGoogle.
  googleSignInOptions signInOptions;

  // The user record's URL ("/users/<uid>.json", or "/users/<uid>/<member>.json") with the
  // token as its `auth` query parameter. Fails with "invalid uid" for a uid that could
  // change the path: empty, "." or "..", or holding / # $ [ ] ? % or a control character.
  Result<std::string> userRecordURL(const std::string& idToken, const std::string& uid,
                                    std::string_view member = {}) const;

  // Reads an event stream (readEventStream, backend/event_stream.h) through the stream's
  // own transport, which has no overall time-out (an open stream may last for hours) but
  // ends a stream silent for eventStreamIdleTimeout.
  eventStreamEnd readStream(httpRequest req, const eventLineReader::eventHandler& onEvent,
                            const std::function<bool()>& keepOpen, Wakeup* recheck = nullptr)
      EXCLUDES(stateLockHeld);

  const backendEndpoints& endpoints() const { return endpoints_; }
  Clock& clock() const { return *clock_; }
  // The time-out of every request but the event stream's (the one the client was built
  // with), and the stream's: none (zero).
  std::chrono::milliseconds requestTimeout() const { return http.timeout(); }
  std::chrono::milliseconds streamTimeout() const { return httpSSE.timeout(); }
  std::chrono::milliseconds streamIdleTimeout() const { return httpSSE.limits().idleTimeout; }
  size_t maxResponseBytes() const { return http.limits().maxBodyBytes; }

  struct callTexts;

 private:
  // Every request of the backend calls and of sign-in and token refresh.
  httpClient http;
  // The long-lived event stream only: no overall time-out, one for silence.
  httpClient httpSSE;

  Result<httpResponse> userRecordCall(const callTexts& texts, const char* method, const std::string& idToken,
                                      const std::string& uid, std::string_view member,
                                      const nlohmann::json* body) EXCLUDES(stateLockHeld);

  backendEndpoints endpoints_;
  Clock* clock_;
};

}  // namespace qv
