#include "backend/secret_store.h"

#include <atomic>

#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {

namespace {

// The root of every "store unreachable" error; recognised by identity, not by text.
const Error& unreachableRoot() {
  static const Error root = Error::New("secret store unreachable");
  return root;
}

std::atomic<secretStore*> storeOverride{nullptr};

secretStore& currentStore() {
  secretStore* s = storeOverride.load();
  return s != nullptr ? *s : platformSecretStore();
}

// Taken by every delete and by the conditional writes, so that a check of the session
// and the write it allows cannot be split by a delete. Taken before the state's lock: a
// conditional write's check may take it.
Mutex& writeMu() {
  // Never destroyed: detached workers may still save or delete while the process exits.
  static auto* mu = new Mutex;
  return *mu;
}

Error saveLocked(const std::string& token) REQUIRES(writeMu()) {
  std::string t = trimmed(token);
  if (t.empty()) return {};
  return Error::Wrap("save refresh token in keychain", currentStore().store(t));
}

void deleteLocked() REQUIRES(writeMu()) {
  if (Error err = currentStore().clear()) {
    appendLogLine("delete keychain refresh token failed: " + err.text());
  }
}

}  // namespace

Error secretStoreUnreachableError(const std::string& detail) {
  return Error::WithCause("secret store unreachable: " + detail, unreachableRoot());
}

bool isSecretStoreUnreachable(const Error& err) {
  return err && &err.root().text() == &unreachableRoot().text();
}

Error saveRefreshToken(const std::string& token) {
  MutexLock lock(writeMu());
  return saveLocked(token);
}

Result<std::string> loadRefreshToken() {
  Result<std::string> got = currentStore().lookup();
  if (!got.ok()) return Error::Wrap("load refresh token from keychain", got.err);
  return trimmed(got.value);
}

void deleteRefreshToken() {
  MutexLock lock(writeMu());
  deleteLocked();
}

Error saveRefreshTokenIf(const std::string& token, const std::function<bool()>& stillCurrent) {
  MutexLock lock(writeMu());
  if (!stillCurrent()) return {};
  return saveLocked(token);
}

void deleteRefreshTokenIf(const std::function<bool()>& stillCurrent) {
  MutexLock lock(writeMu());
  if (stillCurrent()) deleteLocked();
}

scopedSecretStore::scopedSecretStore(secretStore& store) : previous_(storeOverride.exchange(&store)) {}

scopedSecretStore::~scopedSecretStore() { storeOverride.store(previous_); }

}  // namespace qv
