#include "sync/rtdb_fallback_poll.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/remote_changes.h"
#include "app/tokens.h"
#include "backend/json_depth.h"
#include "backend/refused_call.h"
#include "base/activity_log.h"
#include "base/strings.h"
#include "base/ticker.h"
#include "sync/backend_contact.h"

namespace qv {
namespace {

constexpr const char* pollFailed = "RTDB fallback sync failed: ";

// One tick: read the record of the current session and apply it as the stream would.
void pollOnce(appState& state, firebaseClient& client) {
  const sessionSnapshot session = state.session();
  const uint64_t generation = session.generation;
  if (!session.signedIn()) return;

  Result<std::string> record = client.getUserState(session.idToken, session.uid);
  if (!record.ok()) {
    const std::optional<int> status = refusedStatus(record.err);
    const bool rejected = status == 401 || status == 403;
    // A token of a session that has ended is not worth renewing.
    if (rejected && currentSessionGeneration(state) == generation) (void)refreshSessionToken(state, client);
    appendLogLine(pollFailed + record.err.text());
    return;
  }
  noteBackendReached(state);
  std::optional<std::string> payload = fallbackPutPayload(record.value);
  if (payload) handleRTDBEvent(state, "put", *payload, generation);
}

}  // namespace

std::optional<std::string> fallbackPutPayload(std::string_view record) {
  std::string_view body = trimSpace(record);
  if (body.empty() || body == "null") return std::nullopt;
  // Wrapped, it is two levels deeper still.
  if (!jsonNestingWithin(body, maxJSONNesting - 2)) return std::nullopt;
  nlohmann::json data = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return std::nullopt;
  const nlohmann::json payload = {{"path", "/"}, {"data", std::move(data)}};
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void syncRTDBStateFallback(appState& state, firebaseClient& client) {
  runRTDBFallbackPoll(state, client, nullptr, &rtdbStreamHealth());
}

void runRTDBFallbackPoll(appState& state, firebaseClient& client, const StopSignal* stop,
                         const streamHealth* health) {
  // Ticks missed while a poll ran long are dropped, not made up in a burst.
  Ticker ticker(*state.clock, fallbackPollPeriod, stop);
  while (ticker.next()) {
    // A healthy stream already carries every change: reading the record too would cost
    // the backend a request every 3 s per laptop for nothing.
    if (health != nullptr && health->trusted(state.clock->monotonic())) continue;
    pollOnce(state, client);
  }
}

}  // namespace qv
