/*
 * Table tests for parseAlertState and parseLoginUserResponse, which read user record JSON. They
 * cover which values are accepted, how wrong types and out-of-range numbers fail or are dropped,
 * and that input nested past 32 levels is refused up front. parseAlertState turns a wrong-typed
 * member into an absent one but rejects anything that is not a single object.
 * parseLoginUserResponse passes the JSON library's type error text through. A last check shows
 * encodeJSON replacing invalid UTF-8.
 */
#include "backend/user_record_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace qv {
namespace {

// Turns a wall time back into epoch milliseconds so the rows can give set times as plain integers.
int64_t millis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TEST(ParseAlertState, Table) {
  struct row {
    const char* body;
    bool pending;
    std::optional<int64_t> setAtMillis;
  };
  // An empty or null body reads as nothing pending. pending is true only for a JSON true. setAt
  // keeps a positive number truncated to whole milliseconds, so 0.5 gives 0 while an exact 0 and
  // -0.5 give none. Strings, booleans and numbers too large for the clock give none.
  const row rows[] = {
      {"null", false, std::nullopt},
      {"", false, std::nullopt},
      {" \n null \t", false, std::nullopt},
      {"{}", false, std::nullopt},
      {R"({"alertPending":true,"alertPendingSetAt":1750000000123})", true, 1750000000123},
      {R"({"alertPending":"true","alertPendingSetAt":1750000000123})", false, 1750000000123},
      {R"({"alertPending":1})", false, std::nullopt},
      {R"({"alertPending":null})", false, std::nullopt},
      {R"({"alertPending":true,"alertPendingSetAt":0})", true, std::nullopt},
      {R"({"alertPending":true,"alertPendingSetAt":-5})", true, std::nullopt},
      {R"({"alertPending":true,"alertPendingSetAt":"1750000000123"})", true, std::nullopt},
      {R"({"alertPending":true,"alertPendingSetAt":true})", true, std::nullopt},
      {R"({"alertPendingSetAt":1750000000123.9})", false, 1750000000123},
      {R"({"alertPendingSetAt":0.5})", false, 0},
      {R"({"alertPendingSetAt":-0.5})", false, std::nullopt},
      // Beyond what the clock can hold: no time rather than a wrapped one.
      {R"({"alertPendingSetAt":1e300})", false, std::nullopt},
      {R"({"alertPendingSetAt":18446744073709551615})", false, std::nullopt},
      {R"({"alertPending":false,"alertPendingSetAt":1,"armed":true,"other":{"a":[1]}})", false, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    Result<alertState> got = parseAlertState(r.body);
    ASSERT_TRUE(got.ok()) << got.err.text();
    EXPECT_EQ(got.value.pending, r.pending);
    // ASSERT ends the row before the dereference below whenever presence differs.
    ASSERT_EQ(got.value.setAt.has_value(), r.setAtMillis.has_value());
    if (r.setAtMillis) {
      EXPECT_EQ(millis(*got.value.setAt), *r.setAtMillis);
    }
  }
}

TEST(ParseAlertState, AnythingButAnObjectFails) {
  // Valid JSON of a non-object type, text that is not JSON, and an object followed by extra text
  // must all fail with the prefix and a kept cause.
  for (const char* body : {"<html>", "[1,2]", "\"text\"", "true", "42", "{\"a\":1} trailing"}) {
    SCOPED_TRACE(body);
    Error err = parseAlertState(body).err;
    // rfind from position 0 tests that the text starts with the prefix.
    EXPECT_EQ(err.text().rfind("parse alert state: ", 0), 0u) << err.text();
    EXPECT_TRUE(err.cause());
  }
}

TEST(ParseLoginUserResponse, MissingAndNullMembersReadAsZero) {
  // A null body, null members and unknown members all leave every field at its default.
  for (const char* body : {"{}", "null", R"({"uid":null,"armed":null,"notificationDelaySeconds":null})",
                           R"({"unknown":[1,2,{"x":true}]})"}) {
    SCOPED_TRACE(body);
    Result<loginUserResponse> got = parseLoginUserResponse(body);
    ASSERT_TRUE(got.ok()) << got.err.text();
    EXPECT_EQ(got.value.uid, "");
    EXPECT_FALSE(got.value.armed);
    EXPECT_FALSE(got.value.autoArmOnLock);
    EXPECT_EQ(got.value.notificationDelaySeconds, 0);
    EXPECT_EQ(got.value.notificationSound, "");
  }
}

TEST(ParseLoginUserResponse, ReadsEveryMemberOfTheFirstValue) {
  // The second object after the first is ignored here, whereas parseAlertState rejects trailing
  // text.
  Result<loginUserResponse> got = parseLoginUserResponse(
      R"({"uid":"u","email":"e@x","armed":true,"autoArmOnLock":true,"notificationDelaySeconds":60,
          "sensitivity":"low","notificationSound":"bell","activeMacDeviceId":"d","activeMacDeviceName":"n"}
         {"second":"value ignored"})");
  ASSERT_TRUE(got.ok()) << got.err.text();
  const loginUserResponse& r = got.value;
  EXPECT_EQ(r.uid, "u");
  EXPECT_EQ(r.email, "e@x");
  EXPECT_TRUE(r.armed);
  EXPECT_TRUE(r.autoArmOnLock);
  EXPECT_EQ(r.notificationDelaySeconds, 60);
  EXPECT_EQ(r.sensitivity, "low");
  EXPECT_EQ(r.notificationSound, "bell");
  EXPECT_EQ(r.activeMacDeviceId, "d");
  EXPECT_EQ(r.activeMacDeviceName, "n");
}

TEST(ParseLoginUserResponse, ValuesOfTheWrongShapeFailWithTheParsersText) {
  struct row {
    const char* body;
    const char* textStart;
  };
  // Type mismatches keep the library's own message. An integer member rejects a fraction or an
  // out-of-range number with this reader's own message.
  const row rows[] = {
      {"", "[json.exception.parse_error.101]"},
      {"not json", "[json.exception.parse_error.101]"},
      {"[1]", "[json.exception.type_error.302] type must be object, but is array"},
      {R"({"armed":"yes"})", "[json.exception.type_error.302] type must be boolean, but is string"},
      {R"({"uid":7})", "[json.exception.type_error.302] type must be string, but is number"},
      {R"({"notificationDelaySeconds":"5"})",
       "[json.exception.type_error.302] type must be number, but is string"},
      {R"({"notificationDelaySeconds":5.5})", "json: cannot read number 5.5 into notificationDelaySeconds"},
      {R"({"notificationDelaySeconds":1e300})", "json: cannot read number"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    Error err = parseLoginUserResponse(r.body).err;
    EXPECT_EQ(err.text().rfind(r.textStart, 0), 0u) << err.text();
  }
}

// Copying or printing a value recurses once per level: a deeply nested record overflowed
// the stack (found by fuzzing). Refused before it is read; our records nest three levels.
TEST(UserRecordJSON, NestingPastTheLimitIsRefusedBeforeReading) {
  // Builds an object whose other member sits levels openers deep around 1, so the total depth is
  // levels + 1 once the outer object is counted.
  auto nested = [](size_t levels, const char* open, const char* close) {
    std::string s = R"({"uid":"u","other":)";
    for (size_t i = 0; i < levels; ++i) s += open;
    s += "1";
    for (size_t i = 0; i < levels; ++i) s += close;
    return s + "}";
  };
  // 40 is just past the limit, and 30000 shows the refusal happens before any recursive reading.
  // Both object and array nesting are tried.
  for (size_t levels : {size_t{40}, size_t{30000}}) {
    for (const auto& body : {nested(levels, R"({"a":)", "}"), nested(levels, "[", "]")}) {
      SCOPED_TRACE(body.substr(0, 40));
      EXPECT_EQ(parseLoginUserResponse(body).err.text(), "json: nested deeper than 32 levels");
      EXPECT_EQ(parseAlertState(body).err.text(), "parse alert state: json: nested deeper than 32 levels");
    }
  }
  // 31 inner levels plus the outer object make 32, the deepest that is accepted.
  Result<loginUserResponse> deepest = parseLoginUserResponse(nested(31, R"({"a":)", "}"));
  ASSERT_TRUE(deepest.ok()) << deepest.err.text();
  EXPECT_EQ(deepest.value.uid, "u");
  EXPECT_TRUE(parseAlertState(nested(31, "[", "]")).ok());
}

TEST(EncodeJSON, InvalidUTF8IsReplacedNotFatal) {
  // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, written as the three bytes
  // EF BF BD, instead of throwing.
  EXPECT_EQ(encodeJSON(nlohmann::json{{"deviceName", "Mac\xff"}}), "{\"deviceName\":\"Mac\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qv
