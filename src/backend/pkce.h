// The one-attempt secrets of the OAuth authorization-code flow with PKCE: the code
// verifier, its S256 challenge and the state, from the OS's secure random source.
// Pure functions apart from the random source; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv {

struct pkceValues {
  std::string codeVerifier;   // 32 random bytes, base64url without padding (43 characters)
  std::string codeChallenge;  // SHA-256 of the verifier's text, base64url (43 characters)
  std::string state;          // 16 random bytes, base64url (22 characters)
};

// Fails only when the random source does, with its own error.
Result<pkceValues> newPKCEValues();

// `n` bytes of the OS's secure random source, as base64url without padding.
Result<std::string> randomBase64URL(size_t n);
// RFC 4648 base64url ("-" and "_"), no "=" padding.
std::string base64URLNoPadding(std::string_view bytes);
// base64url of the SHA-256 digest of `codeVerifier`.
std::string codeChallengeS256(std::string_view codeVerifier);

}  // namespace qv
