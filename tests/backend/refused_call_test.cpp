/*
 * Checks how a failed backend call is classified once refusedCallError has built it from an HTTP
 * status and body and it has been wrapped. refusedStatus and refusalCode must read the status and
 * the body's error code through the wrapping. isCredentialRefusal must be true for the credential
 * codes under 400 or 401, and false for the same codes under 429 or 500. A table drives every case
 * through the same four checks, and SCOPED_TRACE names the failing row.
 */
#include "backend/refused_call.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

TEST(RefusedCall, OnlyTheDocumentedCredentialErrorsEndTheSession) {
  // The expected code comes from error.message when it starts with an upper-case token, cut before
  // " : " as in USER_DISABLED. Otherwise it comes from error.status. A bare error string counts
  // only when it is a single token, upper-cased: invalid_grant gives INVALID_GRANT, while
  // "Permission denied" gives nothing. Bodies that are not JSON, or are empty, give an empty code.
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* code;
    bool credential;
  } cases[] = {
      // The credential itself is refused: retrying cannot help.
      {"refresh token invalid", 400,
       R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN","status":"INVALID_ARGUMENT"}})",
       "INVALID_REFRESH_TOKEN", true},
      {"refresh token expired", 400, R"({"error":{"message":"TOKEN_EXPIRED"}})", "TOKEN_EXPIRED", true},
      {"user disabled", 400, R"({"error":{"message":"USER_DISABLED : The user account has been disabled."}})",
       "USER_DISABLED", true},
      {"user deleted", 400, R"({"error":{"message":"USER_NOT_FOUND"}})", "USER_NOT_FOUND", true},
      {"ID token refused", 400, R"({"error":{"message":"INVALID_ID_TOKEN"}})", "INVALID_ID_TOKEN", true},
      {"sign-in too old", 400, R"({"error":{"message":"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"}})",
       "CREDENTIAL_TOO_OLD_LOGIN_AGAIN", true},
      {"Google refresh refused", 400, R"({"error":"invalid_grant"})", "INVALID_GRANT", true},
      {"login function refuses the ID token", 401,
       R"({"error":{"status":"UNAUTHENTICATED","message":"invalid or expired ID token"}})", "UNAUTHENTICATED",
       true},
      // Wrong settings, a busy service, or a body without a code: keep the token, retry.
      {"API key not valid", 400,
       R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})",
       "INVALID_ARGUMENT", false},
      {"permission denied", 403,
       R"({"error":{"code":403,"message":"Requests from this referer are blocked.","status":"PERMISSION_DENIED"}})",
       "PERMISSION_DENIED", false},
      {"too many attempts", 400, R"({"error":{"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})",
       "TOO_MANY_ATTEMPTS_TRY_LATER", false},
      {"rate limited", 429, R"({"error":{"message":"TOKEN_EXPIRED"}})", "TOKEN_EXPIRED", false},
      {"server error with a credential code", 500, R"({"error":{"message":"TOKEN_EXPIRED"}})",
       "TOKEN_EXPIRED", false},
      {"HTML page", 401, "<html>unauthorized</html>", "", false},
      {"no body", 400, "", "", false},
      {"prose error string", 400, R"({"error":"Permission denied"})", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapping with "restore" checks that all three readers find the refusal beneath a further
    // layer. The expected text shows the body is kept out of the message: only the prefix and
    // "call failed" appear.
    Error err = Error::Wrap("restore", refusedCallError("call failed", c.status, c.body));
    EXPECT_EQ(err.text(), "restore: call failed");
    EXPECT_EQ(refusedStatus(err), c.status);
    EXPECT_EQ(refusalCode(err), c.code);
    EXPECT_EQ(isCredentialRefusal(err), c.credential);
  }
  // A plain Error::New carries no refusal, so it is not read as a credential refusal whatever its
  // wording.
  EXPECT_FALSE(isCredentialRefusal(Error::New("connection refused")));
}

}  // namespace
}  // namespace qv
