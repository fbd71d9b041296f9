#include <quivvel/build_settings.h>

#include "backend/secret_store.h"

namespace qv {

secretStore& platformSecretStore() {
  // Never destroyed, like the other process-wide services: the restore and refresh
  // workers are never joined and may still use it while the process exits.
  static secretStore* const store = newSecretServiceStore(settings::keychainService).release();
  return *store;
}

}  // namespace qv
