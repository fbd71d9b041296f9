// firebaseClient: the backend client, built once at start and shared by every worker.
// Thread-safe: every call may run on several workers at once; no call touches appState
// (callers copy the ID token and uid out under `mu` first). No error text ever carries
// the ID token.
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
                                      const std::string& deviceName);
  Error setArmed(const std::string& idToken, const std::string& uid, bool armed);
  Error setAlertPending(const std::string& idToken, const std::string& uid, bool pending);
  Error disarm(const std::string& idToken, const std::string& uid);
  Error patchUserSettings(const std::string& idToken, const std::string& uid, const nlohmann::json& members);
  Result<std::string> getUserState(const std::string& idToken, const std::string& uid);
  Result<alertState> getAlertState(const std::string& idToken, const std::string& uid);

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
                                      const nlohmann::json* body);

  backendEndpoints endpoints_;
  Clock* clock_;
};

}  // namespace qv
