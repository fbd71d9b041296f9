#include "sync/rtdb_listener.h"

#include <string>
#include <thread>

#include "app/last_error.h"
#include "app/remote_changes.h"
#include "app/tokens.h"
#include "backend/event_stream.h"
#include "base/strings.h"

namespace qv {
namespace {

constexpr const char* connectFailed = "RTDB listener connect failed: ";
constexpr const char* streamReadFailed = "RTDB stream read failed: ";

bool stopped(const StopSignal* stop) { return stop != nullptr && stop->closed(); }

}  // namespace

void startRTDBListener(appState& state, firebaseClient& client) {
  runRTDBListener(state, client, nullptr, &rtdbStreamHealth());
}

void runRTDBListener(appState& state, firebaseClient& client, const StopSignal* stop, streamHealth* health) {
  Clock& clock = *state.clock;
  std::chrono::nanoseconds retryDelay = listenerFirstRetryDelay;
  // An open stream is looked at only when the session changes; stopping must end it
  // at once too.
  std::thread stopWatcher;
  if (stop != nullptr) {
    stopWatcher = std::thread([&state, stop] {
      stop->wait();
      state.sessionChanged.wake();
    });
  }
  while (!stopped(stop)) {
    const sessionSnapshot s = state.session();
    if (!s.signedIn()) {
      clock.sleepFor(listenerSignedOutWait);
      continue;
    }
    Result<std::string> url = client.userRecordURL(s.idToken, s.uid);
    Result<httpRequest> req = url.ok() ? newHTTPRequest("GET", url.value) : Result<httpRequest>(url.err);
    if (!req.ok()) {
      clock.sleepFor(retryDelay);
      continue;
    }
    req.value.setHeader("Accept", "text/event-stream");

    // The stream belongs to this session: a sign-out (or a sign-in to another account)
    // closes it within one check of keepOpen, and the generation travels with each event
    // so that one already in flight is dropped too.
    auto onEvent = [&state, &s, &clock, health](const std::string& name, const std::string& payload) {
      if (health != nullptr) health->event(name == "keep-alive", clock.monotonic());
      handleRTDBEvent(state, name, payload, s.generation);
    };
    auto keepOpen = [&state, &s, stop] {
      return !stopped(stop) && currentSessionGeneration(state) == s.generation;
    };
    eventStreamEnd end = client.readStream(std::move(req.value), onEvent, keepOpen, &state.sessionChanged);
    if (health != nullptr) health->ended();

    // Failures of a session that has ended are nobody's concern: start over at once.
    if (end.how == eventStreamEnd::kind::stopped || currentSessionGeneration(state) != s.generation) {
      continue;
    }
    switch (end.how) {
      case eventStreamEnd::kind::notConnected:
        setLastError(state, connectFailed + end.err.text());
        clock.sleepFor(retryDelay);
        break;
      case eventStreamEnd::kind::closed:
        setLastError(state, streamReadFailed + end.err.text());
        clock.sleepFor(listenerStreamEndedDelay);
        retryDelay = listenerStreamEndedDelay;
        break;
      case eventStreamEnd::kind::refused:
        if ((end.status == 401 || end.status == 403) && !refreshSessionToken(state, client)) {
          retryDelay = listenerFirstRetryDelay;
          break;
        }
        setLastError(state,
                     "RTDB listener status=" + std::to_string(end.status) + " body=" + trimmed(end.body));
        clock.sleepFor(retryDelay);
        break;
      case eventStreamEnd::kind::stopped:
        break;
    }
  }
  if (stopWatcher.joinable()) stopWatcher.join();
}

}  // namespace qv
