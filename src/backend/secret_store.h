// The refresh token kept across restarts in the user's secret store: the Secret Service
// (through libsecret) on Linux, the login keychain (through the `security` tool) on
// macOS. One item: account "firebase_refresh_token", service `keychainService`.
// Process-wide. Any worker may call these, never with `mu` held: each call talks to
// another process. The token never appears in an error text or a log line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace qv {

inline constexpr const char* refreshTokenAccount = "firebase_refresh_token";

// Trims the token; an empty or all-blank token is not saved and succeeds. Creates the
// item or replaces its secret. Fails with "save refresh token in keychain: <message>".
Error saveRefreshToken(const std::string& token) EXCLUDES(stateLockHeld);
// The stored token, trimmed; empty with no error when nothing is stored. Fails with
// "load refresh token from keychain: <message>".
Result<std::string> loadRefreshToken() EXCLUDES(stateLockHeld);
// Removes the item. A missing item is not reported; other failures go to the activity
// log as "delete keychain refresh token failed: <message>".
void deleteRefreshToken() EXCLUDES(stateLockHeld);

// As saveRefreshToken / deleteRefreshToken, but only while `stillCurrent()` holds.
// The check and the store call run under the lock every delete takes, so a session that
// ends (and deletes its token) after the check still ends with the item deleted, and a
// write that lost the race is skipped without an error. `stillCurrent` may take `mu`.
Error saveRefreshTokenIf(const std::string& token, const std::function<bool()>& stillCurrent)
    EXCLUDES(stateLockHeld);
void deleteRefreshTokenIf(const std::function<bool()>& stillCurrent) EXCLUDES(stateLockHeld);

// True when `err` (from any of the calls above) says no secret store is reachable at
// all, for instance a desktop without a keyring daemon: nothing can be remembered.
bool isSecretStoreUnreachable(const Error& err);

// A place where the one item is kept. Implementations are thread-safe; their error
// texts are the store's own message, without any prefix and without the secret.
class secretStore {
 public:
  virtual ~secretStore() = default;
  // Creates the item or replaces its secret; `token` is trimmed and not empty.
  virtual Error store(const std::string& token) = 0;
  // The stored secret as kept; empty when there is no item.
  virtual Result<std::string> lookup() = 0;
  // Removes the item; a missing item is no error.
  virtual Error clear() = 0;
};

// The error a store returns when it cannot be reached at all; isSecretStoreUnreachable
// recognises it (and everything that wraps it).
Error secretStoreUnreachableError(const std::string& detail);

// The store of the OS we were built for, built on first use with `keychainService`.
secretStore& platformSecretStore();
// The macOS form: the `security` tool found on PATH. Saving feeds the tool its command
// on standard input, so the token is never in an argument list.
std::unique_ptr<secretStore> newSecurityToolStore(std::string service);
// The Linux form: the Secret Service on the session bus, through libsecret.
std::unique_ptr<secretStore> newSecretServiceStore(std::string service);

// Tests: the calls above use `store` instead of the platform's for this object's life.
class scopedSecretStore {
 public:
  explicit scopedSecretStore(secretStore& store);
  ~scopedSecretStore();
  scopedSecretStore(const scopedSecretStore&) = delete;
  scopedSecretStore& operator=(const scopedSecretStore&) = delete;

 private:
  secretStore* previous_;
};

}  // namespace qv
