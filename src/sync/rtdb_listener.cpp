#include "sync/rtdb_listener.h"

#include <string>
#include <thread>

#include "app/last_error.h"
#include "app/remote_changes.h"
#include "app/tokens.h"
#include "app/view_model.h"
#include "backend/event_stream.h"
#include "base/activity_log.h"
#include "base/strings.h"
#include "sync/backend_contact.h"

namespace qv {
namespace {

constexpr const char* connectFailed = "RTDB listener connect failed: ";
constexpr const char* streamReadFailed = "RTDB stream read failed: ";

bool stopped(const StopSignal* stop) { return stop != nullptr && stop->closed(); }

// The database's own ends of a stream: the token expired (it closes the stream), or the
// read is no longer allowed. Neither is a failure to show.
bool endsTheStream(const std::string& event) { return event == "auth_revoked" || event == "cancel"; }

// Failures as the owner sees them: each one shows "Temporary issue" on the panel, and
// once they have lasted (the poll failing as well) one notification says so.
class failureReport {
 public:
  explicit failureReport(appState& state) : state_(state) {}
  void reached() {
    failing_ = false;
    told_ = false;
  }
  void failed(const std::string& detail) {
    const MonoTime now = state_.clock->monotonic();
    if (std::optional<MonoTime> polled = lastBackendContact(state_); polled && failing_ && *polled > since_) {
      reached();
    }
    if (!failing_) {
      since_ = now;
      failing_ = true;
    }
    if (!told_ && now - since_ >= lastingFailure) {
      told_ = true;
      appendLogLine(detail);
      updatePopoverFromState(state_, lastingIssueMessage);
      return;
    }
    setLastError(state_, detail);
  }

 private:
  appState& state_;
  // A plain time and a flag rather than an optional: GCC's optimiser warns that an
  // optional's time may be read uninitialised.
  MonoTime since_{};  // the first failure since the backend was last reached
  bool failing_ = false;
  bool told_ = false;
};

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
  failureReport failures(state);
  // The previous stream was ended by the database itself without an event in between:
  // the next such end waits the retry delay, so a database that keeps ending streams is
  // not asked again at once, over and over.
  bool endedByDatabase = false;
  while (!stopped(stop)) {
    const sessionSnapshot s = state.session();
    if (!s.signedIn()) {
      failures.reached();
      endedByDatabase = false;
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
    std::string endedBy;  // "auth_revoked" or "cancel" when the database ended the stream
    bool otherEvents = false;
    auto onEvent = [&state, &s, &endedBy, &otherEvents, &clock, health](const std::string& name,
                                                                        const std::string& payload) {
      if (endsTheStream(name)) {
        endedBy = name;
        state.sessionChanged.wake();  // let keepOpen end the stream now
        return;
      }
      otherEvents = true;
      if (health != nullptr) health->event(name == "keep-alive", clock.monotonic());
      handleRTDBEvent(state, name, payload, s.generation);
    };
    auto keepOpen = [&state, &s, &endedBy, stop] {
      return !stopped(stop) && endedBy.empty() && currentSessionGeneration(state) == s.generation;
    };
    eventStreamEnd end = client.readStream(std::move(req.value), onEvent, keepOpen, &state.sessionChanged);
    if (end.status == 200) failures.reached();
    if (health != nullptr) health->ended();

    // Failures of a session that has ended are nobody's concern: start over at once.
    if (stopped(stop) || currentSessionGeneration(state) != s.generation) continue;
    if (!endedBy.empty()) {
      // A routine end: reconnect at once with the current token, renewed first when it
      // is the one that expired.
      const bool again = endedByDatabase && !otherEvents;
      endedByDatabase = true;
      if (endedBy == "auth_revoked") {
        if (Error err = refreshSessionToken(state, client)) {
          if (currentSessionGeneration(state) != s.generation) continue;  // refused for good: signed out
          failures.failed("RTDB listener token refresh failed: " + err.text());
          clock.sleepFor(retryDelay);
          continue;
        }
      }
      if (again) clock.sleepFor(retryDelay);
      continue;
    }
    endedByDatabase = false;
    if (end.how == eventStreamEnd::kind::stopped) continue;
    switch (end.how) {
      case eventStreamEnd::kind::notConnected:
        failures.failed(connectFailed + end.err.text());
        clock.sleepFor(retryDelay);
        break;
      case eventStreamEnd::kind::closed:
        failures.failed(streamReadFailed + end.err.text());
        clock.sleepFor(listenerStreamEndedDelay);
        retryDelay = listenerStreamEndedDelay;
        break;
      case eventStreamEnd::kind::refused:
        if ((end.status == 401 || end.status == 403) && !refreshSessionToken(state, client)) {
          retryDelay = listenerFirstRetryDelay;
          break;
        }
        // A refresh the backend refused for good has ended the session: that is said.
        if (currentSessionGeneration(state) != s.generation) break;
        failures.failed("RTDB listener status=" + std::to_string(end.status) +
                        " body=" + logExcerpt(end.body));
        clock.sleepFor(retryDelay);
        break;
      case eventStreamEnd::kind::stopped:
        break;
    }
  }
  if (stopWatcher.joinable()) stopWatcher.join();
}

}  // namespace qv
