// Code the thread-safety analysis must refuse, one case per REFUSAL value; compiled (not
// linked) by the tests in extras.cmake, which expect each case's diagnostic. With no
// REFUSAL it must compile clean, so a refusal never comes from a broken snippet. The
// last case names a guarded field of the state, which only the state's own files may.
#include "app/host_services.h"
#include "app/state.h"
#include "backend/firebase_client.h"
#include "backend/http_client.h"
#include "base/process.h"

namespace qv {

void lockedCases(appState& state, firebaseClient& client, httpClient& http) {
  MutexLock lock(state.mu);
  const sessionSnapshot session = state.sessionHeld();
#if defined(REFUSAL_childUnderLock)
  auto child = ChildProcess::start({"true"});
#elif defined(REFUSAL_backendUnderLock)
  Error err = client.setArmed(session.idToken, session.uid, true);
#elif defined(REFUSAL_httpUnderLock)
  auto response = http.send(httpRequest{.method = "GET", .url = "http://127.0.0.1/users/" + session.uid});
#elif defined(REFUSAL_sleepUnderLock)
  state.clock->sleepFor(std::chrono::seconds(1));
#elif defined(REFUSAL_keepAwakeUnderLock)
  startKeepAwake(state);
#endif
  lock.unlock();
  auto later = ChildProcess::start({"true"});
  Error err2 = client.setArmed("token", "uid", false);
}

#if defined(REFUSAL_requiresWithoutMark)
bool armedOnly(const appState& state) REQUIRES(state.mu) { return state.guardHeld().armed; }
#endif

bool armedHeld(const appState& state) REQUIRES_STATE(state) { return state.guardHeld().armed; }

#if defined(REFUSAL_childInRequiringFunction)
void startWhenArmed(const appState& state) REQUIRES_STATE(state) {
  if (state.guardHeld().armed) auto child = ChildProcess::start({"true"});
}
#endif

bool armedNow(appState& state) {
#if defined(REFUSAL_fieldWithoutLock)
  return state.guardHeld().armed;
#elif defined(REFUSAL_privateField)
  MutexLock lock(state.mu);
  return state.armed;
#else
  MutexLock lock(state.mu);
  return armedHeld(state);
#endif
}

}  // namespace qv
