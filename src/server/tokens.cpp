/*
 * Makes access tokens, hashes them, takes one out of a header value and finds the member a hash
 * belongs to. What bearer_token returns can go to hash_token, and that hash to find_member; the
 * functions share no state.
 */
#include "server/tokens.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/text.h"

namespace rookbook::server {

std::optional<std::string> new_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High half first: the byte 0x3a becomes "3a".
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0x0f]);
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

TokenHash hash_token(std::string_view token) {
  TokenHash hash{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), hash.data());
  return hash;
}

std::optional<std::string_view> bearer_token(std::string_view header) {
  constexpr std::string_view kScheme = "bearer ";
  // The size test also refuses a scheme with nothing after it. The result is a view into `header`
  // and must not outlive its text.
  if (header.size() <= kScheme.size() || ascii_lower(header.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  return header.substr(kScheme.size());
}

std::optional<std::int64_t> find_member(const std::vector<MemberHash>& members, const TokenHash& hash) {
  std::optional<std::int64_t> found;
  for (const MemberHash& m : members) {
    // No early end: every hash costs the same.
    if (CRYPTO_memcmp(m.hash.data(), hash.data(), hash.size()) == 0) found = m.member_id;
  }
  return found;
}

}  // namespace rookbook::server
