/*
 * Builds the PKCE secrets: random bytes from getrandom become the verifier and the state through
 * base64url without padding. The challenge is the SHA-256 of the verifier's encoded text, encoded
 * the same way. Encoding is one pure function used by all these paths.
 */
#include "backend/pkce.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qv {

namespace {

Error fillRandom(unsigned char* out, size_t n) {
  size_t got = 0;
  // getrandom may fill fewer bytes than asked, so the loop resumes where it stopped. A signal
  // interruption (EINTR) retries; any other failure returns its errno text.
  while (got < n) {
    ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::New(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return {};
}

}  // namespace

std::string base64URLNoPadding(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Reserves the exact length: 4 characters per 3 bytes, and 2 or 3 for a trailing 1 or 2 bytes.
  // For 32 bytes that is (128+2)/3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  auto byteAt = [&bytes](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = byteAt(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    unsigned v = (byteAt(i) << 16) | (byteAt(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::string> randomBase64URL(size_t n) {
  std::string bytes(n, '\0');
  if (Error err = fillRandom(reinterpret_cast<unsigned char*>(bytes.data()), n)) return err;
  return base64URLNoPadding(bytes);
}

std::string codeChallengeS256(std::string_view codeVerifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(codeVerifier.data()), codeVerifier.size(), digest);
  return base64URLNoPadding(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<pkceValues> newPKCEValues() {
  // 32 bytes encode to 43 characters (ten full groups, then a 2-byte rest: 40 + 3); 16 bytes
  // encode to 22 (20 + 2).
  Result<std::string> verifier = randomBase64URL(32);
  if (!verifier.ok()) return verifier.err;
  Result<std::string> state = randomBase64URL(16);
  if (!state.ok()) return state.err;
  pkceValues v;
  v.codeChallenge = codeChallengeS256(verifier.value);
  v.codeVerifier = std::move(verifier.value);
  v.state = std::move(state.value);
  return v;
}

}  // namespace qv
