#include "sync/rtdb_fallback_poll.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/remote_changes.h"
#include "app/tokens.h"
#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {
namespace {

constexpr const char* pollFailed = "RTDB fallback sync failed: ";

bool stopped(const StopSignal* stop) { return stop != nullptr && stop->closed(); }

// One tick: read the record of the current session and apply it as the stream would.
void pollOnce(appState& state, firebaseClient& client) {
  std::string idToken, uid;
  uint64_t generation = 0;
  {
    MutexLock lock(state.mu);
    idToken = state.idToken;
    uid = state.uid;
    generation = state.sessionGeneration;
  }
  if (idToken.empty() || uid.empty()) return;

  Result<std::string> record = client.getUserState(idToken, uid);
  if (!record.ok()) {
    const std::string& text = record.err.text();
    bool rejected =
        text.find("status=401") != std::string::npos || text.find("status=403") != std::string::npos;
    // A token of a session that has ended is not worth renewing.
    if (rejected && currentSessionGeneration(state) == generation) (void)refreshSessionToken(state, client);
    appendLogLine(pollFailed + text);
    return;
  }
  std::string_view body = trimSpace(record.value);
  if (body.empty() || body == "null") return;
  // Wrapped as a value, not pasted as text, so the record cannot reshape the event.
  nlohmann::json data = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return;
  const nlohmann::json payload = {{"path", "/"}, {"data", std::move(data)}};
  handleRTDBEvent(state, "put", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  generation);
}

}  // namespace

void syncRTDBStateFallback(appState& state, firebaseClient& client) {
  runRTDBFallbackPoll(state, client, nullptr, &rtdbStreamHealth());
}

void runRTDBFallbackPoll(appState& state, firebaseClient& client, const StopSignal* stop,
                         const streamHealth* health) {
  Clock& clock = *state.clock;
  MonoTime next = clock.monotonic() + fallbackPollPeriod;
  for (;;) {
    MonoTime now = clock.monotonic();
    if (next > now) clock.sleepFor(next - now);
    if (stopped(stop)) return;
    // Ticks missed while a poll ran long are dropped, not made up in a burst.
    next += fallbackPollPeriod;
    for (now = clock.monotonic(); next <= now;) next += fallbackPollPeriod;
    // A healthy stream already carries every change: reading the record too would cost
    // the backend a request every 3 s per laptop for nothing.
    if (health != nullptr && health->trusted(clock.monotonic())) continue;
    pollOnce(state, client);
  }
}

}  // namespace qv
