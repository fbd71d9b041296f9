/*
 * Builds the process-wide secret store once, on first call, for the keychain service.
 */
#include <quivvel/build_settings.h>

#include <memory>

#include "backend/secret_store.h"

namespace qv {

secretStore& platformSecretStore() {
  static const std::unique_ptr<secretStore> store = newSecurityToolStore(settings::keychainService);
  return *store;
}

}  // namespace qv
