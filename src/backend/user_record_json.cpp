/*
 * Turns backend JSON into loginUserResponse and alertState values, and values into compact text.
 * Login answers are read member by member, and only the delay is checked as a whole 64-bit
 * integer. The alert state must be an object, and its set-at time is kept only as a positive
 * millisecond count that WallTime can hold. Both readers refuse text nested too deeply before the
 * parser sees it.
 */
#include "backend/user_record_json.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>

#include "backend/json_depth.h"
#include "base/strings.h"

namespace qv {
namespace {

using json = nlohmann::json;

// The largest millisecond count a WallTime can hold.
const int64_t maxWallMillis =
    std::chrono::duration_cast<std::chrono::milliseconds>(WallTime::duration::max()).count();

// Leaves `out` untouched when the member is absent or null, so missing members keep their zero
// value.
template <typename T>
void readMember(const json::object_t& obj, const char* name, T& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->second.is_null()) return;
  out = it->second.get<T>();  // throws the parser's type error on a mismatch
}

// Integers only: a fraction or a value beyond 64 bits is refused rather than truncated.
Error readIntegerMember(const json::object_t& obj, const char* name, int64_t& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->second.is_null()) return {};
  const json& v = it->second;
  // A negative value such as -3 is stored signed and is read directly. Non-negative values are
  // parsed as unsigned and go on to the next test.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  // Unsigned values up to 2^63-1 fit. 2^63 fails this test and falls through to the number error
  // below.
  if (v.is_number_unsigned() &&
      v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return {};
  }
  if (v.is_number()) {
    return Error::New("json: cannot read number " + v.dump() + " into " + name + " of type int64");
  }
  // Only non-numbers reach this line, for example the string "30". get throws a type error, and
  // the caller's catch turns it into the returned error.
  out = v.get<int64_t>();  // throws the parser's type error
  return {};
}

// A positive number's integer part as milliseconds since the epoch; anything else, or a
// value beyond what WallTime can hold, is no time.
std::optional<WallTime> setAtFrom(const json& v) {
  int64_t ms = 0;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u == 0 || u > static_cast<uint64_t>(maxWallMillis)) return std::nullopt;
    ms = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    ms = v.get<int64_t>();
    if (ms <= 0 || ms > maxWallMillis) return std::nullopt;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // The negated test also refuses NaN. A value of 1500.9 truncates to 1500 ms.
    if (!(d > 0) || d >= static_cast<double>(maxWallMillis)) return std::nullopt;
    ms = static_cast<int64_t>(d);
  } else {
    return std::nullopt;  // strings, booleans, ...
  }
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(ms)));
}

}  // namespace

std::string encodeJSON(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<loginUserResponse> parseLoginUserResponse(std::string_view body) {
  loginUserResponse r;
  if (!jsonNestingWithin(body)) return Error::New(tooDeepJSON);
  try {
    // The stream extractor stops after the first value, so text after it is never read.
    std::istringstream in{std::string(body)};
    json j;
    in >> j;
    // A literal null body yields an all-default response.
    if (j.is_null()) return r;
    // A non-object such as an array throws here, and the throw becomes the returned error.
    const auto obj = j.get<json::object_t>();
    readMember(obj, "uid", r.uid);
    readMember(obj, "email", r.email);
    readMember(obj, "armed", r.armed);
    readMember(obj, "autoArmOnLock", r.autoArmOnLock);
    if (Error err = readIntegerMember(obj, "notificationDelaySeconds", r.notificationDelaySeconds))
      return err;
    readMember(obj, "sensitivity", r.sensitivity);
    readMember(obj, "notificationSound", r.notificationSound);
    readMember(obj, "activeMacDeviceId", r.activeMacDeviceId);
    readMember(obj, "activeMacDeviceName", r.activeMacDeviceName);
  } catch (const json::exception& e) {
    return Error::New(e.what());
  }
  return r;
}

Result<alertState> parseAlertState(std::string_view body) {
  std::string_view text = trimSpace(body);
  if (text.empty() || text == "null") return alertState{};
  if (!jsonNestingWithin(text)) return Error::Wrap("parse alert state", Error::New(tooDeepJSON));
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return Error::Wrap("parse alert state", Error::New(e.what()));
  }
  if (!j.is_object()) {
    return Error::Wrap("parse alert state",
                       Error::New(std::string("not a JSON object but ") + j.type_name()));
  }
  alertState st;
  // A non-boolean alertPending is ignored rather than failing, so pending keeps its default.
  if (auto it = j.find("alertPending"); it != j.end() && it->is_boolean()) st.pending = it->get<bool>();
  // A present but unusable value, such as a string or -1, yields no set-at time.
  if (auto it = j.find("alertPendingSetAt"); it != j.end()) st.setAt = setAtFrom(*it);
  return st;
}

}  // namespace qv
