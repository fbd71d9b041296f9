#include "sync/backend_contact.h"

#include <map>

#include "base/mutex.h"

namespace qv {

namespace {

Mutex contactMu;
// One entry per state: a process has one, tests a few.
std::map<const appState*, MonoTime> lastContact GUARDED_BY(contactMu);

}  // namespace

void noteBackendReached(const appState& state) {
  const MonoTime now = state.clock->monotonic();
  MutexLock lock(contactMu);
  lastContact[&state] = now;
}

std::optional<MonoTime> lastBackendContact(const appState& state) {
  MutexLock lock(contactMu);
  auto it = lastContact.find(&state);
  if (it == lastContact.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv
