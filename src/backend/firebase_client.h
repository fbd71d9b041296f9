// firebaseClient: the backend client, built once at start and shared by every worker.
// Thread-safe: every call may run on several workers at once; no call touches appState
// (callers copy the ID token and uid out under `mu` first). No error text ever carries
// the ID token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

class firebaseClient {
 public:
  firebaseClient();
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
};

}  // namespace qv
