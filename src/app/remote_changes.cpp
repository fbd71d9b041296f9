#include "app/remote_changes.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/arming.h"
#include "app/host_services.h"
#include "app/session.h"
#include "app/setting_values.h"
#include "app/view_model.h"
#include "base/activity_log.h"
#include "base/strings.h"

namespace qv {
namespace {

using json = nlohmann::json;

constexpr const char* remoteArmLine = "remote arm detected; starting keep-awake";
constexpr const char* remoteDisarmLine = "remote disarm detected; stopping keep-awake";

// How a single-member path reads its data.
enum class reading { boolean, delay, loweredText, trimmedText, sound };

struct memberPath {
  std::string_view path;
  const char* member;
  reading how;
};

constexpr memberPath memberPaths[] = {
    {"/armed", "armed", reading::boolean},
    {"/alertPending", "alertPending", reading::boolean},
    {"/autoArmOnLock", "autoArmOnLock", reading::boolean},
    {"/notificationDelaySeconds", "notificationDelaySeconds", reading::delay},
    {"/sensitivity", "sensitivity", reading::loweredText},
    {"/activeMacDeviceId", "activeMacDeviceId", reading::trimmedText},
    {"/notificationSound", "notificationSound", reading::sound},
};

// Any JSON number truncated toward zero, then held to the delay set. Numbers too large
// for whole seconds are outside the set as well.
int64_t delayFromNumber(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return normalizeNotificationDelay(v.get<int64_t>());
  double d = v.get<double>();
  if (!(std::fabs(d) < 1e15)) return normalizeNotificationDelay(-1);
  return normalizeNotificationDelay(static_cast<int64_t>(std::trunc(d)));
}

// The entry a single-member path gives, or none when `data` has the wrong type. Null
// reads as the type's zero value.
std::optional<json> memberEntry(reading how, const json& data) {
  if (data.is_null()) {
    if (how == reading::boolean) return json(false);
    if (how == reading::delay) return json(0);
    return json("");
  }
  switch (how) {
    case reading::boolean:
      if (data.is_boolean()) return data;
      break;
    case reading::delay:
      if (data.is_number()) return json(delayFromNumber(data));
      break;
    case reading::loweredText:
      if (data.is_string()) return json(toLowerASCII(trimSpace(data.get<std::string>())));
      break;
    case reading::trimmedText:
      if (data.is_string()) return json(trimmed(data.get<std::string>()));
      break;
    case reading::sound:
      if (data.is_string()) return json(normalizeNotificationSound(data.get<std::string>()));
      break;
  }
  return std::nullopt;
}

// The change set of one event as a JSON object (one member per name), or none when the
// event changes nothing for certain.
std::optional<json> changeSetOf(std::string_view eventName, std::string_view payload) {
  if (eventName != "put" && eventName != "patch") return std::nullopt;
  json p = json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!p.is_object()) return std::nullopt;
  auto path = p.find("path");
  auto data = p.find("data");
  if (path == p.end() || !path->is_string() || data == p.end()) return std::nullopt;

  const std::string& at = path->get_ref<const std::string&>();
  for (const memberPath& m : memberPaths) {
    if (m.path != at) continue;
    std::optional<json> entry = memberEntry(m.how, *data);
    if (!entry) return std::nullopt;
    return json{{m.member, std::move(*entry)}};
  }
  if (data->is_null()) return json::object();
  if (!data->is_object()) return std::nullopt;
  return *data;
}

// Every entry of the right type, read by the same rules as the single-member paths.
remoteChanges readChanges(const json& changes) {
  remoteChanges out;
  auto entry = [&changes](const char* name) -> const json* {
    auto it = changes.find(name);
    return it == changes.end() ? nullptr : &*it;
  };
  if (const json* v = entry("armed"); v && v->is_boolean()) out.armed = v->get<bool>();
  if (const json* v = entry("alertPending"); v && v->is_boolean()) out.alertPending = v->get<bool>();
  if (const json* v = entry("autoArmOnLock"); v && v->is_boolean()) out.autoArmOnLock = v->get<bool>();
  if (const json* v = entry("notificationDelaySeconds"); v && v->is_number())
    out.notificationDelaySeconds = delayFromNumber(*v);
  if (const json* v = entry("sensitivity"); v && v->is_string())
    out.sensitivity = normalizeSensitivityLevel(v->get<std::string>());
  if (const json* v = entry("notificationSound"); v && v->is_string())
    out.notificationSound = normalizeNotificationSound(v->get<std::string>());
  if (const json* v = entry("activeMacDeviceId"); v && v->is_string())
    out.activeMacDeviceID = trimmed(v->get<std::string>());
  return out;
}

void handle(appState& state, std::string_view eventName, std::string_view payload,
            std::optional<uint64_t> openedFor) {
  std::optional<json> changes = changeSetOf(eventName, payload);
  if (!changes) return;

  // A remote arm starts its countdown in the merge's own hold of `mu`: the motion
  // monitor never sees it armed without one.
  const mergeOutcome out =
      state.mergeRemote(readChanges(*changes), {.openedFor = openedFor, .armCountdown = armCountdownLength});
  if (out.sessionMoved) {
    // The backend is not written: the record belongs to the other machine's session now.
    releaseEndedSession(state, sessionEnd::movedElsewhere);
    return;
  }
  if (!out.changed) return;

  if (out.remoteArm && out.countdownEnd) {
    appendLogLine(remoteArmLine);
    startKeepAwake(state);
    // The backend already says armed: nothing to write.
    startArmCountdown(state, *out.countdownEnd);
  }
  if (out.remoteDisarm) {
    appendLogLine(remoteDisarmLine);
    stopKeepAwake(state);
    stopAlertSound(state);
  }
  updatePopoverFromState(state, "");
}

}  // namespace

void handleRTDBEvent(appState& state, std::string_view eventName, std::string_view payload) {
  handle(state, eventName, payload, std::nullopt);
}

void handleRTDBEvent(appState& state, std::string_view eventName, std::string_view payload,
                     uint64_t generation) {
  handle(state, eventName, payload, generation);
}

uint64_t currentSessionGeneration(appState& state) { return state.session().generation; }

}  // namespace qv
