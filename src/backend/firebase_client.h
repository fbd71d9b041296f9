// firebaseClient: the backend client, built once at start and shared by every worker.
// Thread-safe: every call may run on several workers at once; no call touches appState
// (callers copy the ID token and uid out under `mu` first, and the compiler refuses a
// call made with the state locked). No error text ever carries the ID token.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

class firebaseClient {
 public:
  // The build-time endpoints, the 15 s request time-out and the system clock.
  firebaseClient();
  // Tests: their own endpoints, a short time-out and a fake clock (for alertPendingSetAt).
  firebaseClient(backendEndpoints endpoints, std::chrono::milliseconds requestTimeout, Clock& clock);
  firebaseClient(const firebaseClient&) = delete;
  firebaseClient& operator=(const firebaseClient&) = delete;

  Result<loginUserResponse> loginUser(const std::string& idToken, const std::string& deviceID,
                                      const std::string& deviceName) EXCLUDES(stateLockHeld);
  Error setArmed(const std::string& idToken, const std::string& uid, bool armed) EXCLUDES(stateLockHeld);
  Error setAlertPending(const std::string& idToken, const std::string& uid, bool pending)
      EXCLUDES(stateLockHeld);
  Error disarm(const std::string& idToken, const std::string& uid) EXCLUDES(stateLockHeld);
  Error patchUserSettings(const std::string& idToken, const std::string& uid, const nlohmann::json& members)
      EXCLUDES(stateLockHeld);
  Result<std::string> getUserState(const std::string& idToken, const std::string& uid)
      EXCLUDES(stateLockHeld);
  Result<alertState> getAlertState(const std::string& idToken, const std::string& uid)
      EXCLUDES(stateLockHeld);
  // An armed guard's sign of life, one PATCH at the database's root: the server's time
  // into "users/<uid>/heartbeatAt" and into the index "guards/<uid>" that the backend's
  // silence scan ranges over, and the backend's "guardSilentSince" mark removed.
  Error writeHeartbeat(const std::string& idToken, const std::string& uid) EXCLUDES(stateLockHeld);

  // A new ID token for a refresh token (the secure-token call). Refusals read
  // "refresh token failed: status=N body=...", and refusedStatus gives N.
  Result<fbAuthResponse> refreshIDToken(const std::string& refreshToken) EXCLUDES(stateLockHeld);

  // The whole browser sign-in: PKCE, the loopback listener, the browser, the code
  // exchange and signInWithIdp. Blocks until the browser comes back or the deadline
  // passes (on clock()). A second call while one waits fails on the taken port.
  Result<fbAuthResponse> signInWithGoogle() EXCLUDES(stateLockHeld);
  // Trades an authorization code for a Google ID token through the backend function.
  Result<std::string> exchangeGoogleAuthCode(const std::string& code, const std::string& codeVerifier,
                                             const std::string& redirectURI) EXCLUDES(stateLockHeld);
  // One Identity Toolkit call, `operation` being the text after "accounts:".
  Result<fbAuthResponse> authCall(const std::string& operation, const nlohmann::json& payload)
      EXCLUDES(stateLockHeld);

  // Set before the first sign-in; read by signInWithGoogle.
  googleSignInOptions signInOptions;

  // The user record's URL ("/users/<uid>.json", or "/users/<uid>/<member>.json") with the
  // token as its `auth` query parameter. Fails with "invalid uid" for a uid that could
  // change the path: empty, "." or "..", or holding / # $ [ ] ? % or a control character.
  Result<std::string> userRecordURL(const std::string& idToken, const std::string& uid,
                                    std::string_view member = {}) const;

  const backendEndpoints& endpoints() const { return endpoints_; }
  Clock& clock() const { return *clock_; }

  // Every request of the backend calls and of sign-in and token refresh (time-out as built).
  httpClient http;
  // The long-lived event stream only: no time-out.
  httpClient httpSSE;

  struct callTexts;

 private:
  Result<httpResponse> userRecordCall(const callTexts& texts, const char* method, const std::string& idToken,
                                      const std::string& uid, std::string_view member,
                                      const nlohmann::json* body) EXCLUDES(stateLockHeld);

  backendEndpoints endpoints_;
  Clock* clock_;
};

}  // namespace qv
