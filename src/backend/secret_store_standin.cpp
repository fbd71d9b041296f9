// TEMPORARY stand-in until the real secret store lands: keeps the token in memory only,
// so nothing outlives the process. Replaced, not extended.
#include <mutex>

#include "backend/secret_store.h"
#include "base/strings.h"

namespace qv {
namespace {

std::mutex storeMu;
std::string stored;

}  // namespace

Error saveRefreshToken(const std::string& token) {
  std::lock_guard lock(storeMu);
  if (!trimmed(token).empty()) stored = trimmed(token);
  return {};
}

Result<std::string> loadRefreshToken() {
  std::lock_guard lock(storeMu);
  return stored;
}

void deleteRefreshToken() {
  std::lock_guard lock(storeMu);
  stored.clear();
}

}  // namespace qv
