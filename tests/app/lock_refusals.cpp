// Code the thread-safety analysis must refuse, one case per REFUSAL value; compiled (not
// linked) by the tests in extras.cmake, which expect each case's diagnostic. With no
// REFUSAL it must compile clean, so a refusal never comes from a broken snippet.
#include "app/host_services.h"
#include "app/state.h"
#include "backend/firebase_client.h"
#include "base/process.h"

namespace qv {

void lockedCases(appState& state, firebaseClient& client) {
  MutexLock lock(state.mu);
  state.armed = true;
#if defined(REFUSAL_childUnderLock)
  auto child = ChildProcess::start({"true"});
#elif defined(REFUSAL_backendUnderLock)
  Error err = client.setArmed(state.idToken, state.uid, true);
#elif defined(REFUSAL_httpUnderLock)
  auto response =
      client.http.send(httpRequest{.method = "GET", .url = "http://127.0.0.1/users/" + state.uid});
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
bool armedOnly(const appState& state) REQUIRES(state.mu) { return state.armed; }
#endif

bool armedHeld(const appState& state) REQUIRES_STATE(state) { return state.armed; }

#if defined(REFUSAL_childInRequiringFunction)
void startWhenArmed(const appState& state) REQUIRES_STATE(state) {
  if (state.armed) auto child = ChildProcess::start({"true"});
}
#endif

bool armedNow(appState& state) {
#if defined(REFUSAL_fieldWithoutLock)
  return state.armed;
#else
  MutexLock lock(state.mu);
  return armedHeld(state);
#endif
}

}  // namespace qv
